# Checks the companion jar: exactly the main class, plugin.yml and config.yml
# in that order (no manifest, no folder entries, no other classes), a class
# file for Java 17 (version 61), and reproducible: a second build from the
# same sources gives the same bytes.
#   cmake -DJAVAC=... -DJAR=... -DJAVAP=... -DSOURCE_DIR=<companion>
#         -DWORK_DIR=<scratch> -DJAR_FILE=<built jar> -P check_jar.cmake
foreach(var JAVAC JAR JAVAP SOURCE_DIR WORK_DIR JAR_FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_jar.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT EXISTS "${JAR_FILE}")
  message(FATAL_ERROR "${JAR_FILE} was not built")
endif()

execute_process(COMMAND "${JAR}" --list --file "${JAR_FILE}"
                OUTPUT_VARIABLE entries RESULT_VARIABLE rc)
set(want "dev/cobbleden/lanternlink/PanelBridge.class\nplugin.yml\nconfig.yml\n")
if(NOT rc EQUAL 0 OR NOT entries STREQUAL want)
  message(FATAL_ERROR "unexpected jar entries:\n${entries}\nwanted:\n${want}")
endif()

execute_process(COMMAND "${JAVAP}" -v -cp "${JAR_FILE}" dev.cobbleden.lanternlink.PanelBridge
                OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT dump MATCHES "major version: 61\n")
  message(FATAL_ERROR "the main class is not a Java 17 class file (version 61)")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -DJAVAC=${JAVAC} -DJAR=${JAR} -DSOURCE_DIR=${SOURCE_DIR}
          -DWORK_DIR=${WORK_DIR} -DOUTPUT=${WORK_DIR}/again.jar -P "${SOURCE_DIR}/build_jar.cmake"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the second build failed")
endif()
file(SHA256 "${JAR_FILE}" first)
file(SHA256 "${WORK_DIR}/again.jar" second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "two builds of the same sources differ: ${first} vs ${second}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "layout, class version and reproducibility as expected (sha256 ${first})")
