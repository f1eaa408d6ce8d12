# Compares the platform references of the companion's compiled class with the
# reviewed list in platform-references.txt, so that a new call into the game
# server's API is always a deliberate change (each line must match the real
# API: owner, kind, name and descriptor).
#   cmake -DJAVAP=<javap> -DJAR_FILE=<jar> -DLIST=<platform-references.txt>
#         [-DUPDATE=ON] -P check_references.cmake
# A platform reference is a class, method or field entry of the constant
# pool owned by org/bukkit/..., or a method of the plugin's own class that
# the class does not declare (inherited from the platform's base class).
cmake_policy(SET CMP0007 NEW)
foreach(var JAVAP JAR_FILE LIST)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_references.cmake: ${var} is not set")
  endif()
endforeach()
set(main_class "dev/cobbleden/lanternlink/PanelBridge")

execute_process(
  COMMAND "${JAVAP}" -v -p -cp "${JAR_FILE}" dev.cobbleden.lanternlink.PanelBridge
  OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "javap failed on ${JAR_FILE}")
endif()
# Descriptors hold ";" and "[", which CMake's lists would take as syntax:
# carry them as "@SEMI@" and "@LB@" (and "]" as "@RB@").
macro(encode var)
  string(REPLACE ";" "@SEMI@" ${var} "${${var}}")
  string(REPLACE "[" "@LB@" ${var} "${${var}}")
  string(REPLACE "]" "@RB@" ${var} "${${var}}")
endmacro()
macro(decode var)
  string(REPLACE "@SEMI@" ";" ${var} "${${var}}")
  string(REPLACE "@LB@" "[" ${var} "${${var}}")
  string(REPLACE "@RB@" "]" ${var} "${${var}}")
endmacro()
encode(dump)
string(REPLACE "\n" ";" lines "${dump}")

# The members the class declares: lines at two spaces of indentation that
# end with ";" (methods "name(...);", fields "type name;").
set(declared "<init>" "<clinit>")
foreach(line IN LISTS lines)
  if(line MATCHES "^  [a-z][^#]*[ .]([A-Za-z_$][A-Za-z0-9_$]*)\\(.*\\)( throws .*)?@SEMI@$")
    list(APPEND declared "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  [a-z][^(#]* ([A-Za-z_$][A-Za-z0-9_$]*)@SEMI@$")
    list(APPEND declared "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(found "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ *#[0-9]+ = (Class|Methodref|InterfaceMethodref|Fieldref) +[#.0-9]+ +// (.*)$")
    continue()
  endif()
  set(kind "${CMAKE_MATCH_1}")
  set(ref "${CMAKE_MATCH_2}")
  string(REPLACE "\"" "" ref "${ref}")
  if(ref MATCHES "^org/bukkit/")
    list(APPEND found "${kind} ${ref}")
  elseif(ref MATCHES "^${main_class}\\.([^:]+):")
    list(FIND declared "${CMAKE_MATCH_1}" at)
    if(at EQUAL -1)
      list(APPEND found "${kind} ${ref}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES found)
list(SORT found)

# The listed references, encoded the same way.
file(READ "${LIST}" listed)
encode(listed)
string(REPLACE "\n" ";" listed "${listed}")
set(header "")
set(expected "")
foreach(line IN LISTS listed)
  if(line MATCHES "^#")
    string(APPEND header "${line}\n")
  elseif(NOT line STREQUAL "")
    list(APPEND expected "${line}")
  endif()
endforeach()

if(UPDATE)
  list(JOIN found "\n" text)
  set(text "${header}${text}\n")
  decode(text)
  file(WRITE "${LIST}" "${text}")
  message(STATUS "wrote ${LIST}")
  return()
endif()

set(unexpected "${found}")
if(expected)
  list(REMOVE_ITEM unexpected ${expected})
endif()
set(missing "${expected}")
if(found)
  list(REMOVE_ITEM missing ${found})
endif()
if(unexpected OR missing)
  list(JOIN unexpected "\n  " u)
  list(JOIN missing "\n  " m)
  decode(u)
  decode(m)
  message(FATAL_ERROR "The companion's platform references differ from ${LIST}.\n"
          "New (check each against the real API, then add it):\n  ${u}\n"
          "Listed but no longer made:\n  ${m}")
endif()
list(LENGTH found n)
message(STATUS "${n} platform references, all listed")
