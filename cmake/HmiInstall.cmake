# Installing the framework as an SDK: every library built through
# hmi_add_library joins the install, the CMake package HmiFramework (imported
# targets Hmi::<name>), a pkg-config file hmi-<name>.pc and the Debian
# packages that cpack makes. A library that is not configured is simply not
# part of any of them.
#
# Layout below the prefix (GNUInstallDirs):
#   lib/lib<name>.so.<major>            runtime libraries (versioned SONAME)
#   include/hmi/<name>/                 each library's public headers
#   lib/cmake/HmiFramework/             package config, version and targets
#   lib/pkgconfig/hmi-<name>.pc         pkg-config files
#   bin/                                tools and the example host
#   lib/hmiframework/plugins/           sample plugins with their manifests
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Installing and packaging take what the build made and never build
# themselves: cpack run next to a test run must not relink libraries under
# the running tests ("make install" builds first only when asked to).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(HMI_PACKAGE_NAME HmiFramework)
set(HMI_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/${HMI_PACKAGE_NAME})
set(HMI_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/hmiframework/plugins)
# Install components, one Debian package each.
set(HMI_COMPONENT_RUNTIME runtime)
set(HMI_COMPONENT_DEV dev)
set(HMI_COMPONENT_TOOLS tools)
set(HMI_COMPONENT_TRACE trace)

# What an exported link item needs from the consumer's side: the package to
# find (CMake) and the pkg-config module or linker flags.
#   <item>|<find_dependency arguments>|<pkg-config module>|<linker flags>
set(_HMI_EXTERNAL_LINKS
    "Threads::Threads|Threads||-pthread"
    "Boost::headers|Boost||"
    "Boost::filesystem|Boost COMPONENTS filesystem system||-lboost_filesystem"
    "Boost::system|Boost COMPONENTS filesystem system||-lboost_system"
    "tinyxml2::tinyxml2|tinyxml2 CONFIG|tinyxml2|"
    "ZLIB::ZLIB|ZLIB|zlib|"
    "JsonCpp::JsonCpp|jsoncpp CONFIG|jsoncpp|")

# hmi_install_library(<name>): called by hmi_add_library; the work runs at the
# end of the library's folder so that include folders and links added after
# hmi_add_library are seen.
function(hmi_install_library name)
  set_property(GLOBAL APPEND PROPERTY HMI_INSTALLED_LIBRARIES ${name})
  # A deferred call reads its arguments when it runs: pass the name itself.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_CURRENT_SOURCE_DIR}]] CALL _hmi_install_library_now [[${name}]])")
endfunction()

function(_hmi_install_library_now name)
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    EXPORT_NAME ${name}
    INSTALL_RPATH "$ORIGIN")
  # Include folders inside the tree hold for the build only; installed, each
  # library's headers are in include/hmi/<name>, so that headers of the same
  # name in two libraries never meet.
  get_target_property(_dirs ${name} INTERFACE_INCLUDE_DIRECTORIES)
  set(_iface "")
  set(_header_dirs "")
  foreach(_dir IN LISTS _dirs)
    if(_dir MATCHES "^\\$<" OR NOT IS_ABSOLUTE "${_dir}")
      list(APPEND _iface "${_dir}")
    elseif(_dir MATCHES "^${PROJECT_SOURCE_DIR}/" OR _dir MATCHES "^${PROJECT_BINARY_DIR}/")
      list(APPEND _iface "$<BUILD_INTERFACE:${_dir}>")
      list(APPEND _header_dirs "${_dir}")
    else()
      # A system folder (such as /usr/include) is the compiler's own; its
      # headers reach consumers through the imported targets of the packages
      # that own them, never as an include folder of ours.
      list(APPEND _iface "$<BUILD_INTERFACE:${_dir}>")
    endif()
  endforeach()
  # Each library's own folder, and the folder above it: headers of the same
  # name in two libraries are included with the library's folder
  # (<evloop/Version.h>, <modhost/Version.h>).
  list(APPEND _iface "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/hmi/${name}>"
                     "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/hmi>")
  set_property(TARGET ${name} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${_iface}")

  install(TARGETS ${name} EXPORT ${HMI_PACKAGE_NAME}Targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
                  COMPONENT ${HMI_COMPONENT_RUNTIME} NAMELINK_COMPONENT ${HMI_COMPONENT_DEV})
  # The header-only <name>_api (hmi_add_library API): the same headers, no
  # library; exported as Hmi::<name>_api.
  if(TARGET ${name}_api)
    set_property(TARGET ${name}_api APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES
                 "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/hmi/${name}>"
                 "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/hmi>")
    set_target_properties(${name}_api PROPERTIES EXPORT_NAME ${name}_api)
    install(TARGETS ${name}_api EXPORT ${HMI_PACKAGE_NAME}Targets)
  endif()
  foreach(_dir IN LISTS _header_dirs)
    install(DIRECTORY ${_dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hmi/${name}
            COMPONENT ${HMI_COMPONENT_DEV}
            FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp" PATTERN "*.inl"
            PATTERN "CMakeFiles" EXCLUDE)
  endforeach()
  _hmi_write_pkgconfig(${name})
endfunction()

# The framework libraries, the libraries whose interface headers alone are
# used (<name>_api) and the external items among a library's links.
function(_hmi_library_links name out_hmi out_external)
  set(_hmi "")
  set(_api "")
  set(_ext "")
  get_property(_all GLOBAL PROPERTY HMI_INSTALLED_LIBRARIES)
  get_target_property(_links ${name} INTERFACE_LINK_LIBRARIES)
  if(NOT _links)
    set(_links "")
  endif()
  foreach(_item IN LISTS _links)
    set(_private OFF)
    if(_item MATCHES "^\\$<LINK_ONLY:")
      set(_private ON)
    endif()
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _item "${_item}")
    if(_item IN_LIST _all)
      list(APPEND _hmi ${_item})
    elseif(_item MATCHES "^(.+)_api$" AND CMAKE_MATCH_1 IN_LIST _all)
      # Headers used inside the library only are no concern of its users.
      if(NOT _private)
        list(APPEND _api ${CMAKE_MATCH_1})
      endif()
    elseif(NOT _item MATCHES "^\\$<" AND NOT _item STREQUAL "")
      list(APPEND _ext ${_item})
    endif()
  endforeach()
  set(${out_hmi} "${_hmi}" PARENT_SCOPE)
  set(${out_external} "${_ext}" PARENT_SCOPE)
  if(ARGC GREATER 3)
    set(${ARGV3} "${_api}" PARENT_SCOPE)
  endif()
endfunction()

function(_hmi_write_pkgconfig name)
  _hmi_library_links(${name} _hmi _ext _api)
  # Interface headers of a library not linked: its include folder alone.
  set(_cflags_extra "")
  foreach(_lib IN LISTS _api)
    list(APPEND _cflags_extra "-I\${includedir}/hmi/${_lib}")
  endforeach()
  string(REPLACE ";" " " HMI_PC_CFLAGS_EXTRA "${_cflags_extra}")
  set(_requires "")
  foreach(_lib IN LISTS _hmi)
    list(APPEND _requires "hmi-${_lib}")
  endforeach()
  set(_libs_extra "")
  foreach(_item IN LISTS _ext)
    foreach(_entry IN LISTS _HMI_EXTERNAL_LINKS)
      string(REPLACE "|" ";" _fields "${_entry}")
      list(GET _fields 0 _target)
      list(GET _fields 2 _module)
      list(GET _fields 3 _flags)
      if(_item STREQUAL _target)
        if(NOT _module STREQUAL "")
          list(APPEND _requires ${_module})
        endif()
        if(NOT _flags STREQUAL "")
          list(APPEND _libs_extra ${_flags})
        endif()
      endif()
    endforeach()
    if(_item STREQUAL "dl")
      list(APPEND _libs_extra -ldl)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _requires)
  list(REMOVE_DUPLICATES _libs_extra)
  string(REPLACE ";" ", " HMI_PC_REQUIRES "${_requires}")
  string(REPLACE ";" " " HMI_PC_LIBS_EXTRA "${_libs_extra}")
  # The prefix follows the file, so the installed tree can move.
  file(RELATIVE_PATH HMI_PC_UP "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" HMI_PC_UP "${HMI_PC_UP}")
  set(HMI_PC_NAME ${name})
  set(HMI_PC_VERSION ${PROJECT_VERSION})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/hmi-library.pc.in
                 ${PROJECT_BINARY_DIR}/pkgconfig/hmi-${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/hmi-${name}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT ${HMI_COMPONENT_DEV})
endfunction()

# hmi_install_programs(<targets...> [COMPONENT <component>]): tools and hosts
# go to bin/ (targets not configured are left out), in the tools package
# unless another component is named.
function(hmi_install_programs)
  cmake_parse_arguments(A "" "COMPONENT" "" ${ARGN})
  set(_component ${HMI_COMPONENT_TOOLS})
  if(A_COMPONENT)
    set(_component ${A_COMPONENT})
  endif()
  foreach(_target IN LISTS A_UNPARSED_ARGUMENTS)
    if(TARGET ${_target})
      set_target_properties(${_target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
      install(TARGETS ${_target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${_component})
    endif()
  endforeach()
endfunction()

# At the end of the top folder: the export set, the package config and the
# Debian packages.
function(_hmi_install_package)
  get_property(_libs GLOBAL PROPERTY HMI_INSTALLED_LIBRARIES)
  if(NOT _libs)
    return()
  endif()
  # The packages the consumer must find for the exported links.
  set(_deps "")
  foreach(_name IN LISTS _libs)
    _hmi_library_links(${_name} _hmi _ext)
    foreach(_item IN LISTS _ext)
      foreach(_entry IN LISTS _HMI_EXTERNAL_LINKS)
        string(REPLACE "|" ";" _fields "${_entry}")
        list(GET _fields 0 _target)
        list(GET _fields 1 _find)
        if(_item STREQUAL _target)
          list(APPEND _deps "${_find}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _deps)
  set(HMI_FIND_DEPENDENCIES "")
  foreach(_find IN LISTS _deps)
    if(_find MATCHES "^tinyxml2")
      # Debian's tinyxml2 ships a CMake package; other systems may only
      # have its pkg-config file.
      string(APPEND HMI_FIND_DEPENDENCIES
        "find_package(tinyxml2 QUIET CONFIG)\n"
        "if(NOT TARGET tinyxml2::tinyxml2)\n"
        "  find_dependency(PkgConfig)\n"
        "  pkg_check_modules(HMI_TINYXML2 QUIET IMPORTED_TARGET tinyxml2)\n"
        "  if(NOT TARGET PkgConfig::HMI_TINYXML2)\n"
        "    set(\${CMAKE_FIND_PACKAGE_NAME}_NOT_FOUND_MESSAGE \"tinyxml2 not found\")\n"
        "    set(\${CMAKE_FIND_PACKAGE_NAME}_FOUND FALSE)\n"
        "    return()\n"
        "  endif()\n"
        "  add_library(tinyxml2::tinyxml2 INTERFACE IMPORTED)\n"
        "  target_link_libraries(tinyxml2::tinyxml2 INTERFACE PkgConfig::HMI_TINYXML2)\n"
        "endif()\n")
    else()
      string(APPEND HMI_FIND_DEPENDENCIES "find_dependency(${_find})\n")
    endif()
  endforeach()
  set(HMI_PACKAGE_LIBRARIES "${_libs}")

  install(EXPORT ${HMI_PACKAGE_NAME}Targets NAMESPACE Hmi::
          DESTINATION ${HMI_INSTALL_CMAKEDIR} COMPONENT ${HMI_COMPONENT_DEV})
  # Written apart from <build>/HmiFrameworkConfig.cmake, which is the config
  # over the build folder itself (plugin projects built against a build).
  set(_staging ${PROJECT_BINARY_DIR}/sdk-config)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/HmiFrameworkConfig.cmake.in
    ${_staging}/${HMI_PACKAGE_NAME}Config.cmake
    INSTALL_DESTINATION ${HMI_INSTALL_CMAKEDIR})
  write_basic_package_version_file(${_staging}/${HMI_PACKAGE_NAME}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  # The plugin functions (hmi_add_plugin, hmi_add_event_library,
  # hmi_install_plugin) come with the package, as with a build folder's
  # config; the tree's own helpers (hmi_add_library, hmi_add_test) do not.
  install(FILES ${_staging}/${HMI_PACKAGE_NAME}Config.cmake
                ${_staging}/${HMI_PACKAGE_NAME}ConfigVersion.cmake
                ${PROJECT_SOURCE_DIR}/cmake/HmiPlugin.cmake
                ${PROJECT_SOURCE_DIR}/cmake/HmiSourcePaths.cmake
          DESTINATION ${HMI_INSTALL_CMAKEDIR} COMPONENT ${HMI_COMPONENT_DEV})
  include(${PROJECT_SOURCE_DIR}/cmake/HmiPackaging.cmake)
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _hmi_install_package)
