# Debian packages of the installed framework (cpack -G DEB in the build
# folder), one per install component:
#   hmiframework       runtime libraries
#   hmiframework-dev   headers, CMake package, pkg-config files
#   hmiframework-tools tools, the example host and the sample plugins
# Dependencies on other Debian packages come from dpkg-shlibdeps for the
# binaries and from the list below for the development files.
set(CPACK_PACKAGE_NAME hmiframework)
set(CPACK_PACKAGE_VENDOR "HMI framework developers")
set(CPACK_PACKAGE_CONTACT "HMI framework developers <hmi-framework@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HMI runtime framework for infotainment head units")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${HMI_COMPONENT_RUNTIME} ${HMI_COMPONENT_DEV} ${HMI_COMPONENT_TOOLS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tools and plugins link the framework's libraries, which are in another
# of these packages: dpkg-shlibdeps finds them in the build folder, the
# dependency on that package comes from the component dependency.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib ${PROJECT_BINARY_DIR}/plugins)
# Our own libraries are found inside the packages being made.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME hmiframework)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME hmiframework-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "libboost-dev, libboost-filesystem-dev, libboost-system-dev, libtinyxml2-dev, zlib1g-dev, pkg-config")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME hmiframework-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)

set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "HMI framework runtime libraries")
set(CPACK_COMPONENT_DEV_DESCRIPTION "HMI framework headers, CMake package and pkg-config files")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "HMI framework tools (trace agent, registry and archive tools), example host and sample plugins")
set(CPACK_COMPONENT_DEV_DEPENDS ${HMI_COMPONENT_RUNTIME})
set(CPACK_COMPONENT_TOOLS_DEPENDS ${HMI_COMPONENT_RUNTIME})
include(CPack)
