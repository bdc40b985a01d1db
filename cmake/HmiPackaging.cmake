# Debian packages of the installed framework (cpack -G DEB in the build
# folder), one per install component:
#   hmiframework          runtime libraries (/usr/lib/<multiarch>)
#   hmiframework-dev      headers, CMake package, pkg-config files, host kit
#   hmiframework-tools    tools, the example host with its service unit and
#                         the sample plugins
#   hmiframework-qtxagent the trace agent stand-in with its DLT bridge: the
#                         only program that needs libdlt2, so the tools
#                         only recommend it
# and a -dbgsym package beside each with the debug symbols of its stripped
# binaries. Dependencies on other Debian packages come from dpkg-shlibdeps
# for the binaries and from the lists below for the development files. Each
# package carries copyright and changelog.gz; lintian overrides, each
# with its reason, are in cmake/debian/<package>.lintian-overrides.
set(HMI_PACKAGE_MAINTAINER "HMI Framework Developers <hmi-framework@example.org>" CACHE STRING
    "Maintainer field of the Debian packages (Name <address>)")
set(CPACK_PACKAGE_NAME hmiframework)
set(CPACK_PACKAGE_VENDOR "HMI framework developers")
set(CPACK_PACKAGE_CONTACT "${HMI_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HMI_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HMI runtime framework for infotainment head units")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Stripped binaries; the debug symbols go into -dbgsym packages (.ddeb):
# CPack splits them off the binaries it finds unstripped, so CPACK_STRIP_FILES
# stays off. A RelWithDebInfo build gives them full debug information.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# The tools and plugins link the framework's libraries, which are in another
# of these packages: dpkg-shlibdeps finds them in the build folder, the
# dependency on that package comes from the component dependency.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib ${PROJECT_BINARY_DIR}/plugins)
# Our own libraries are found inside the packages being made.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(_hmi_packages
    "${HMI_COMPONENT_RUNTIME}|hmiframework"
    "${HMI_COMPONENT_DEV}|hmiframework-dev"
    "${HMI_COMPONENT_TOOLS}|hmiframework-tools")
if(TARGET qtxagent)
  list(APPEND _hmi_packages "${HMI_COMPONENT_TRACE}|hmiframework-qtxagent")
endif()

# copyright and changelog.gz (compressed reproducibly; the version has no
# Debian revision, so these are native packages) for every package, and its
# lintian overrides where it has any.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
execute_process(COMMAND gzip -9 -n -f ${PROJECT_BINARY_DIR}/debian/changelog)
set(CPACK_COMPONENTS_ALL "")
foreach(_entry IN LISTS _hmi_packages)
  string(REPLACE "|" ";" _fields "${_entry}")
  list(GET _fields 0 _component)
  list(GET _fields 1 _package)
  list(APPEND CPACK_COMPONENTS_ALL ${_component})
  string(TOUPPER ${_component} _upper)
  set(CPACK_DEBIAN_${_upper}_PACKAGE_NAME ${_package})
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_package} COMPONENT ${_component})
  set(_overrides ${PROJECT_SOURCE_DIR}/cmake/debian/${_package}.lintian-overrides)
  if(EXISTS ${_overrides})
    install(FILES ${_overrides} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            RENAME ${_package} COMPONENT ${_component})
  endif()
endforeach()

# The runtime libraries: ldconfig runs after they are installed or removed.
file(WRITE ${PROJECT_BINARY_DIR}/debian/runtime/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/runtime/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "libboost-dev, libboost-filesystem-dev, libboost-system-dev, libtinyxml2-dev, zlib1g-dev, libjsoncpp-dev, pkg-config")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
if(TARGET qtxagent)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS hmiframework-qtxagent)
  set(CPACK_DEBIAN_TRACE_PACKAGE_SECTION devel)
endif()

set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "HMI framework runtime libraries
The runtime framework of an infotainment head unit's HMI: plugin framework,
event core, trace client, vehicle coding, persistent registry, archive reader,
scoped log streams, remote-HMI core, speech dialog types and framework support.")
set(CPACK_COMPONENT_DEV_DESCRIPTION "HMI framework development files
Headers, the CMake package HmiFramework (with the plugin functions and the host
kit for hosts of one's own) and pkg-config files of the HMI runtime framework.")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "HMI framework tools, example host and sample plugins
Registry, archive, coding, settings page, event and plugin tools of the HMI
runtime framework, the example host hmihost with its systemd service unit,
and the sample plugins it loads by default.")
set(CPACK_COMPONENT_TRACE_DESCRIPTION "HMI framework trace agent
qtxagent, the trace agent stand-in and trace tool of the HMI runtime
framework, with its bridge to COVESA DLT (dlt-daemon).")
set(CPACK_COMPONENT_DEV_DEPENDS ${HMI_COMPONENT_RUNTIME})
set(CPACK_COMPONENT_TOOLS_DEPENDS ${HMI_COMPONENT_RUNTIME})
set(CPACK_COMPONENT_TRACE_DEPENDS ${HMI_COMPONENT_RUNTIME})
include(CPack)
