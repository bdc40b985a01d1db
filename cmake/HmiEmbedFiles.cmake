# Files embedded into a program at build time.
#
# hmi_embed_files(<target> NAME <symbol> FILES <files...>)
# Generates <symbol>.cpp in the target's build folder: one byte array per file
# and the table `const HmiEmbeddedFile <symbol>[]` of {name, bytes, size}
# (the file name without its folder), ended by an entry with a null name; it
# is compiled into <target>. The file is made again when one of the files
# changes. HmiEmbeddedFile is declared in tools/support (HmiEmbeddedFile.h).
set(HMI_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(hmi_embed_files target)
  cmake_parse_arguments(A "" "NAME" "FILES" ${ARGN})
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}.cpp)
  set(_files "")
  foreach(_file IN LISTS A_FILES)
    get_filename_component(_abs ${_file} ABSOLUTE)
    list(APPEND _files ${_abs})
  endforeach()
  string(REPLACE ";" "|" _list "${_files}")
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -DHMI_EMBED_NAME=${A_NAME} "-DHMI_EMBED_FILES=${_list}" -DHMI_EMBED_OUT=${_out}
            -P ${HMI_EMBED_SCRIPT}
    DEPENDS ${_files} ${HMI_EMBED_SCRIPT}
    COMMENT "Embedding ${A_NAME}"
    VERBATIM)
  target_sources(${target} PRIVATE ${_out})
endfunction()

# Run as a script (cmake -P): writes HMI_EMBED_OUT from HMI_EMBED_FILES.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED HMI_EMBED_OUT)
  string(REPLACE "|" ";" _files "${HMI_EMBED_FILES}")
  set(_text "// Made at build time from the files below; do not edit.\n#include \"HmiEmbeddedFile.h\"\n\nnamespace {\n")
  set(_table "")
  set(_n 0)
  foreach(_file IN LISTS _files)
    file(READ ${_file} _hex HEX)
    file(SIZE ${_file} _size)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
    get_filename_component(_name ${_file} NAME)
    # An empty file still gets an array (of one byte, not counted).
    string(APPEND _text "// ${_name}\nconst unsigned char k${_n}[] = {\n    ${_bytes}0x00};\n")
    string(APPEND _table "    {\"${_name}\", k${_n}, ${_size}},\n")
    math(EXPR _n "${_n} + 1")
  endforeach()
  string(APPEND _text "\n}  // namespace\n\nextern const HmiEmbeddedFile ${HMI_EMBED_NAME}[] = {\n${_table}    {nullptr, nullptr, 0},\n};\n")
  # Written only when it changed: an unchanged page compiles nothing again.
  set(_old "")
  if(EXISTS ${HMI_EMBED_OUT})
    file(READ ${HMI_EMBED_OUT} _old)
  endif()
  if(NOT _old STREQUAL _text)
    file(WRITE ${HMI_EMBED_OUT} "${_text}")
  endif()
endif()
