# Writes a C++ source that holds one file's bytes and a function returning them.
#   cmake -DINPUT=<file> -DOUTPUT=<file.cc> -DHEADER=<include path>
#         -DNAMESPACE=<ns> -DFUNCTION=<name> -P embed_blob.cmake
# The function is declared in HEADER as `std::string_view FUNCTION();`.
foreach(var INPUT OUTPUT HEADER NAMESPACE FUNCTION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_blob.cmake: ${var} is not set")
  endif()
endforeach()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR len "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Lines of 32 bytes keep the source readable by editors and compilers alike.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)
set(out "// Generated from ${name} by cmake/embed_blob.cmake. Do not edit.\n")
string(APPEND out "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\nnamespace {\n")
string(APPEND out "const unsigned char kBytes[] = {\n${bytes}0};\n}  // namespace\n\n")
string(APPEND out "std::string_view ${FUNCTION}() {\n")
string(APPEND out "  return std::string_view(reinterpret_cast<const char*>(kBytes), ${len});\n}\n\n")
string(APPEND out "}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.tmp" "${out}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
