# Builds the companion plugin's jar from its sources, reproducibly: the same
# sources give the same bytes (fixed entry times, fixed entry order).
#   cmake -DJAVAC=<javac> -DJAR=<jar> -DSOURCE_DIR=<companion> -DWORK_DIR=<dir>
#         -DOUTPUT=<jar file> -P build_jar.cmake
# The jar holds exactly three entries, in this order and with no manifest and
# no folder entries: the main class, plugin.yml and config.yml. The sources
# compile against the compile-only platform API in api-stubs/, of which
# nothing lands in the jar; a second class file (a nested or anonymous class)
# fails the build.
foreach(var JAVAC JAR SOURCE_DIR WORK_DIR OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build_jar.cmake: ${var} is not set")
  endif()
endforeach()

set(main_class "dev/cobbleden/lanternlink/PanelBridge.class")
set(classes "${WORK_DIR}/classes")
file(REMOVE_RECURSE "${classes}")
file(MAKE_DIRECTORY "${classes}")

file(GLOB_RECURSE sources "${SOURCE_DIR}/src/*.java")
list(SORT sources)
execute_process(
  COMMAND "${JAVAC}" --release 17 -encoding UTF-8 -Xlint:all -Werror -proc:none
          -implicit:none -sourcepath "${SOURCE_DIR}/api-stubs" -d "${classes}" ${sources}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "javac failed for the companion plugin")
endif()

file(GLOB_RECURSE produced RELATIVE "${classes}" "${classes}/*")
if(NOT produced STREQUAL main_class)
  message(FATAL_ERROR "the companion must compile to exactly ${main_class}; got: ${produced}")
endif()

get_filename_component(out_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
file(REMOVE "${OUTPUT}.tmp")
execute_process(
  COMMAND "${JAR}" --create --no-manifest --date=2000-01-01T00:00:02Z --file "${OUTPUT}.tmp"
          -C "${classes}" "${main_class}"
          -C "${SOURCE_DIR}" plugin.yml
          -C "${SOURCE_DIR}" config.yml
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "jar failed for the companion plugin")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
