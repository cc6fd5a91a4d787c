# Writes a C++ source that holds the given files as byte arrays and a table
# of them by resource name: the file name in upper case with "." as "_".
# Run as: cmake -DOUT=<source> -DFUNCTION=<qualified name> -DFILES=<a|b|...> -P embed_resources.cmake
string(REPLACE "|" ";" files "${FILES}")
set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS files)
  if(file STREQUAL "")
    continue()
  endif()
  get_filename_component(name "${file}" NAME)
  string(TOUPPER "${name}" name)
  string(REPLACE "." "_" name "${name}")
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR size "${length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char r${index}[] = {\n${bytes}0};\n")
  string(APPEND entries "    {\"${name}\", r${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
if(index EQUAL 0)
  set(body "  return {};")
else()
  set(body "  static const quv::TResourceEntry entries[] = {\n${entries}  };\n  return entries;")
endif()
# "a::b::name" is the function "name" in namespace "a::b".
string(REGEX MATCH "^(.*)::([^:]+)$" qualified "${FUNCTION}")
if(qualified)
  set(open "namespace ${CMAKE_MATCH_1} {\n")
  set(close "}\n")
  set(name "${CMAKE_MATCH_2}")
else()
  set(open "")
  set(close "")
  set(name "${FUNCTION}")
endif()
file(WRITE "${OUT}.new" "// Generated from the resource files; do not edit.
#include \"app/data/services/Resources.h\"

namespace {
${arrays}}  // namespace

${open}std::span<const quv::TResourceEntry> ${name}();
std::span<const quv::TResourceEntry> ${name}() {
${body}
}
${close}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
