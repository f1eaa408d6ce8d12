# Writes a C++ source holding every file of a folder as a byte array, each
# beside its Brotli (highest quality) and gzip (-9) forms and an entity tag,
# so the panel never compresses a browser file while answering. A compressed
# form that is not smaller than the plain bytes is left out.
#   cmake -DINPUT_DIR=<dir> -DOUTPUT=<file.cc> -DBROTLI=<brotli> -DGZIP=<gzip>
#         -P embed_files.cmake
file(GLOB_RECURSE files RELATIVE "${INPUT_DIR}" "${INPUT_DIR}/*")
list(SORT files)
set(work "${OUTPUT}.d")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

# Appends `const unsigned char <name>[]` with the file's bytes to `out` and
# sets <name>_VIEW to a string_view over them ("std::string_view()" when the
# file is absent).
macro(embed_array name path)
  if(EXISTS "${path}")
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" hexlen)
    math(EXPR len "${hexlen} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND out "const unsigned char ${name}[] = {${bytes}0};\n")
    set(${name}_VIEW "std::string_view(reinterpret_cast<const char*>(${name}), ${len})")
  else()
    set(${name}_VIEW "std::string_view()")
  endif()
endmacro()

# Runs a compressor writing to `dest`, keeping the result only when smaller.
function(compress_to dest plain_size)
  execute_process(COMMAND ${ARGN} OUTPUT_FILE "${dest}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "compressing for ${dest} failed: ${rc}")
  endif()
  file(SIZE "${dest}" size)
  if(NOT size LESS plain_size)
    file(REMOVE "${dest}")
  endif()
endfunction()

set(out "// Generated from the web folder by cmake/embed_files.cmake. Do not edit.\n")
string(APPEND out "#include \"http/embedded_files.h\"\n\nnamespace cobbleden::web {\nnamespace {\n")
set(table "")
set(i 0)
foreach(f IN LISTS files)
  if(f MATCHES "[\"\\\\]")
    message(FATAL_ERROR "web file name not embeddable: ${f}")
  endif()
  set(src "${INPUT_DIR}/${f}")
  file(SIZE "${src}" plain_size)
  compress_to("${work}/${i}.br" ${plain_size} "${BROTLI}" -q 11 -c "${src}")
  # -n leaves the name and time out of the header, for reproducible builds.
  compress_to("${work}/${i}.gz" ${plain_size} "${GZIP}" -9 -n -c "${src}")
  file(SHA256 "${src}" sha)
  string(SUBSTRING "${sha}" 0 32 tag)
  embed_array(kPlain${i} "${src}")
  embed_array(kBrotli${i} "${work}/${i}.br")
  embed_array(kGzip${i} "${work}/${i}.gz")
  string(APPEND table "  {\"${f}\", ${kPlain${i}_VIEW},\n   ${kBrotli${i}_VIEW},\n"
                      "   ${kGzip${i}_VIEW}, \"${tag}\"},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND out "}  // namespace\n\nconst EmbeddedFile kEmbeddedFiles[] = {\n${table}  {},\n};\n")
string(APPEND out "const size_t kEmbeddedFileCount = ${i};\n\n}  // namespace cobbleden::web\n")
file(REMOVE_RECURSE "${work}")
file(WRITE "${OUTPUT}.tmp" "${out}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
