# hmi_set_source_paths: the source names assertion reports carry, for the
# tree and for plugin projects (installed with HmiPlugin.cmake).
include_guard(GLOBAL)

# Assertion reports name the reporting source file by its path from the project
# root without extension, and without the src/ folder directly below a library
# root: framework/lib/evloop/src/CHmiDispatcher.cpp reports as
# framework/lib/evloop/CHmiDispatcher. Each source gets it as HMI_SOURCE_PATH.
function(hmi_set_source_paths)
  file(RELATIVE_PATH _lib ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(_src IN LISTS ARGN)
    get_filename_component(_abs ${_src} ABSOLUTE)
    file(RELATIVE_PATH _rel ${CMAKE_CURRENT_SOURCE_DIR} ${_abs})
    string(REGEX REPLACE "^src/" "" _rel "${_rel}")
    string(REGEX REPLACE "\\.[^./]*$" "" _rel "${_rel}")
    set_property(SOURCE ${_src} APPEND PROPERTY COMPILE_DEFINITIONS "HMI_SOURCE_PATH=\"${_lib}/${_rel}\"")
  endforeach()
endfunction()
