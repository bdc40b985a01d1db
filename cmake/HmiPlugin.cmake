# Building plugins for the HMI framework: hmi_add_plugin and
# hmi_add_event_library. Used by the sample plugins in the tree and, through
# the generated HmiFrameworkConfig.cmake of a build folder, by plugin projects
# outside it (see "Writing a plugin" in the README).
#
# The functions link the imported or aliased targets
#   HmiFramework::plugin     the framework libraries a plugin links (modhost,
#                            evloop, foundry, qtxapi) and their headers
#   HmiFramework::hostunits  the host's plugin headers (IHmiHostUnits.h,
#                            CHmiUnitBoundPlugin.h); header only
#   HmiFramework::cfgvault   the registry service's headers (ICfgVaultService.h);
#                            header only: plugins reach the service through its
#                            interface and never link the registry library
# which the tree defines next to its libraries and the generated config
# defines over the built ones. Nothing in here names a source path.

include_guard(GLOBAL)

include(${CMAKE_CURRENT_LIST_DIR}/HmiSourcePaths.cmake)
include(GNUInstallDirs)

# Where plugins and their manifests go when neither OUTPUT_DIRECTORY nor this
# variable says otherwise: <build folder>/plugins, the folder to hand to
# "hmihost --plugins".
if(NOT DEFINED HMI_PLUGIN_OUTPUT_DIRECTORY)
  set(HMI_PLUGIN_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugins)
endif()

# hmi_add_plugin(<name> MANIFEST <file.xml> SOURCES <files...> [UNIT_BOUND]
#                [LINKS <targets...>] [OUTPUT_DIRECTORY <dir>])
# Builds the plugin library lib<name>.so into the output directory and copies
# the manifest next to it (the manifest's <Bundle path="<name>"> finds it
# there). UNIT_BOUND adds the host's plugin headers (CHmiUnitBoundPlugin.h,
# IHmiHostUnits.h). LINKS: further targets, e.g. an event library.
#
# Plugin libraries are linked with -z nodelete: their trace scopes and event
# groups are entered into process-wide tables when they are loaded, and those
# entries must stay valid after the plugin manager unloads the library.
function(hmi_add_plugin name)
  cmake_parse_arguments(A "UNIT_BOUND" "MANIFEST;OUTPUT_DIRECTORY" "SOURCES;LINKS" ${ARGN})
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hmi_add_plugin(${name}): unknown arguments ${A_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT A_MANIFEST OR NOT A_SOURCES)
    message(FATAL_ERROR "hmi_add_plugin(${name}) needs MANIFEST <file.xml> and SOURCES <files...>")
  endif()
  get_filename_component(_manifest ${A_MANIFEST} ABSOLUTE)
  if(NOT EXISTS ${_manifest})
    message(FATAL_ERROR "hmi_add_plugin(${name}): manifest ${_manifest} does not exist")
  endif()
  # The host resolves <Bundle path="X"> next to the manifest as libX.so: a
  # path that names another library is refused at run time; say it now.
  file(READ ${_manifest} _text)
  string(REGEX MATCHALL "<Bundle[^>]*path=\"[^\"]*\"" _bundles "${_text}")
  foreach(_bundle IN LISTS _bundles)
    string(REGEX REPLACE ".*path=\"([^\"]*)\"" "\\1" _path "${_bundle}")
    get_filename_component(_file ${_path} NAME_WE)
    string(REGEX REPLACE "^lib" "" _file "${_file}")
    if(NOT _file STREQUAL name)
      message(WARNING "hmi_add_plugin(${name}): ${A_MANIFEST} has <Bundle path=\"${_path}\">, "
                      "which the host looks for as lib${_file}.so; this target builds lib${name}.so")
    endif()
  endforeach()
  set(_out ${HMI_PLUGIN_OUTPUT_DIRECTORY})
  if(A_OUTPUT_DIRECTORY)
    set(_out ${A_OUTPUT_DIRECTORY})
  endif()

  add_library(${name} MODULE ${A_SOURCES})
  hmi_set_source_paths(${A_SOURCES})
  target_link_libraries(${name} PRIVATE HmiFramework::plugin ${A_LINKS})
  if(A_UNIT_BOUND)
    target_link_libraries(${name} PRIVATE HmiFramework::hostunits)
  endif()
  target_link_options(${name} PRIVATE "LINKER:-z,nodelete")
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${_out})
  get_filename_component(_manifestName ${_manifest} NAME)
  configure_file(${_manifest} ${_out}/${_manifestName} COPYONLY)
  # What the project may install: the plugins and their manifests.
  set_property(GLOBAL APPEND PROPERTY HMI_PLUGINS ${name})
  set_property(TARGET ${name} PROPERTY HMI_PLUGIN_MANIFEST ${_manifest})
endfunction()

# hmi_add_event_library(<name> SOURCES <files...> [INCLUDE_DIRS <dirs...>]
#                       [LINKS <targets...>])
# A shared library for event types (and interfaces) that several plugins
# share: the sender and every listener link it. Its include/ folder (when it
# has one) and INCLUDE_DIRS are public. Linked with -z nodelete: an event
# type's group is registered under its class name in a process-wide table
# when the library is loaded, and queued events point into its code; the
# library must stay mapped until the process ends. That is also why a shared
# event type lives here and not in one of the plugins.
function(hmi_add_event_library name)
  cmake_parse_arguments(A "" "" "SOURCES;INCLUDE_DIRS;LINKS" ${ARGN})
  if(A_UNPARSED_ARGUMENTS OR NOT A_SOURCES)
    message(FATAL_ERROR "hmi_add_event_library(${name} SOURCES <files...> [INCLUDE_DIRS <dirs...>] [LINKS ...])")
  endif()
  add_library(${name} SHARED ${A_SOURCES})
  hmi_set_source_paths(${A_SOURCES})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  if(A_INCLUDE_DIRS)
    target_include_directories(${name} PUBLIC ${A_INCLUDE_DIRS})
  endif()
  target_link_libraries(${name} PUBLIC HmiFramework::plugin ${A_LINKS})
  target_link_options(${name} PRIVATE "LINKER:-z,nodelete")
  set_property(GLOBAL APPEND PROPERTY HMI_EVENT_LIBRARIES ${name})
endfunction()

# hmi_install_plugin(<target> [MANIFEST <file.xml>] [DESTINATION <dir>]
#                    [COMPONENT <component>])
# Installs a plugin built with hmi_add_plugin into the plugin folder, with its
# manifest (the one given to hmi_add_plugin unless MANIFEST names another)
# and every event library (hmi_add_event_library) it links: the host loads
# the plugin from there, and the plugin finds its event libraries beside
# itself. DESTINATION defaults to HMI_INSTALL_PLUGINDIR, else
# <libdir>/hmiframework/plugins below the install prefix, the folder the
# installed hmihost loads by default when both share a prefix. The installed
# libraries find the framework's libraries through HMI_PLUGIN_FRAMEWORK_RPATH
# (set by the package config to its library folder).
function(hmi_install_plugin target)
  cmake_parse_arguments(A "" "MANIFEST;DESTINATION;COMPONENT" "" ${ARGN})
  if(A_UNPARSED_ARGUMENTS OR NOT TARGET ${target})
    message(FATAL_ERROR "hmi_install_plugin(<target> [MANIFEST <file.xml>] [DESTINATION <dir>] [COMPONENT <c>])")
  endif()
  set(_dest ${A_DESTINATION})
  if(NOT _dest AND DEFINED HMI_INSTALL_PLUGINDIR)
    set(_dest ${HMI_INSTALL_PLUGINDIR})
  elseif(NOT _dest)
    set(_dest ${CMAKE_INSTALL_LIBDIR}/hmiframework/plugins)
  endif()
  set(_component "")
  if(A_COMPONENT)
    set(_component COMPONENT ${A_COMPONENT})
  endif()
  set(_manifest ${A_MANIFEST})
  if(NOT _manifest)
    get_property(_manifest TARGET ${target} PROPERTY HMI_PLUGIN_MANIFEST)
  endif()
  set(_rpath "$ORIGIN")
  if(HMI_PLUGIN_FRAMEWORK_RPATH)
    list(APPEND _rpath ${HMI_PLUGIN_FRAMEWORK_RPATH})
  endif()
  # The plugin and the event libraries it links, each installed once.
  set(_libraries ${target})
  get_property(_events GLOBAL PROPERTY HMI_EVENT_LIBRARIES)
  get_property(_links TARGET ${target} PROPERTY LINK_LIBRARIES)
  foreach(_link IN LISTS _links)
    if(_link IN_LIST _events)
      list(APPEND _libraries ${_link})
    endif()
  endforeach()
  get_property(_done GLOBAL PROPERTY HMI_INSTALLED_PLUGIN_LIBRARIES)
  foreach(_library IN LISTS _libraries)
    if(_library IN_LIST _done)
      continue()
    endif()
    set_property(GLOBAL APPEND PROPERTY HMI_INSTALLED_PLUGIN_LIBRARIES ${_library})
    set_target_properties(${_library} PROPERTIES INSTALL_RPATH "${_rpath}")
    install(TARGETS ${_library} LIBRARY DESTINATION ${_dest} ${_component})
  endforeach()
  if(_manifest)
    install(FILES ${_manifest} DESTINATION ${_dest} ${_component})
  endif()
endfunction()

# hmi_write_build_tree_config(<file>)
# Writes a config file over this build folder's libraries: a plugin project
# outside the tree gets the functions above and the HmiFramework:: targets
# with  find_package(HmiFramework CONFIG REQUIRED PATHS <build folder>).
function(hmi_write_build_tree_config file)
  set(_incs "")
  set(_libs "")
  foreach(_t IN ITEMS modhost evloop foundry qtxapi)
    string(APPEND _incs "$<TARGET_PROPERTY:${_t},INTERFACE_INCLUDE_DIRECTORIES>;")
    string(APPEND _libs "$<TARGET_FILE:${_t}>;")
  endforeach()
  set(_opts "")
  if(HMI_SANITIZE STREQUAL "address")
    set(_opts "-fsanitize=address,undefined;-fno-omit-frame-pointer;-fno-sanitize-recover=undefined")
    set(_links "-fsanitize=address,undefined")
  elseif(HMI_SANITIZE STREQUAL "thread")
    set(_opts "-fsanitize=thread;-fno-omit-frame-pointer")
    set(_links "-fsanitize=thread")
  endif()
  file(GENERATE OUTPUT ${file} CONTENT "# Generated by the HMI framework build: its libraries and plugin functions
# for plugin projects built against this build folder.
set(HmiFramework_VERSION \"${PROJECT_VERSION}\")
set(HMI_CXX_COMPILER \"${CMAKE_CXX_COMPILER}\")
set(HMI_HOST_EXECUTABLE \"$<TARGET_FILE:hmihost>\")
set(HMI_SAMPLE_PLUGIN_DIRECTORY \"${HMI_PLUGIN_OUTPUT_DIRECTORY}\")
if(NOT CMAKE_CXX_COMPILER STREQUAL HMI_CXX_COMPILER)
  message(WARNING \"HmiFramework was built with \${HMI_CXX_COMPILER}; the host refuses plugins of another compiler release\")
endif()
if(NOT TARGET HmiFramework::plugin)
  add_library(HmiFramework::plugin INTERFACE IMPORTED)
  set_target_properties(HmiFramework::plugin PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES \"$<REMOVE_DUPLICATES:${_incs}>\"
    INTERFACE_LINK_LIBRARIES \"${_libs}\"
    INTERFACE_COMPILE_FEATURES \"cxx_std_17\"
    INTERFACE_COMPILE_OPTIONS \"${_opts}\"
    INTERFACE_LINK_OPTIONS \"${_links}\")
  add_library(HmiFramework::hostunits INTERFACE IMPORTED)
  set_target_properties(HmiFramework::hostunits PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES \"$<TARGET_PROPERTY:hmihost_api,INTERFACE_INCLUDE_DIRECTORIES>\")
  add_library(HmiFramework::cfgvault INTERFACE IMPORTED)
  set_target_properties(HmiFramework::cfgvault PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES \"$<TARGET_PROPERTY:cfgvault_api,INTERFACE_INCLUDE_DIRECTORIES>\")
endif()
include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/HmiPlugin.cmake\")
")
endfunction()
