# The companion plugin: its jar, built reproducibly from companion/ with the
# JDK's javac and jar, embedded into the panel's core library, and the checks
# of its layout, its reproducibility and its platform references.
# Included from the top-level CMakeLists.txt after cobbleden_core exists (an
# include, not a subdirectory, so the generated source belongs to that
# target's folder).
find_package(Java 17 REQUIRED COMPONENTS Development)
get_filename_component(java_bin "${Java_JAVAC_EXECUTABLE}" DIRECTORY)
find_program(COMPANION_JAVAP javap HINTS "${java_bin}" REQUIRED)

set(companion_dir "${CMAKE_CURRENT_LIST_DIR}")
set(companion_out "${CMAKE_BINARY_DIR}/companion")
set(COMPANION_JAR "${companion_out}/Lanternlink.jar" CACHE INTERNAL "The companion plugin's jar")
file(GLOB_RECURSE companion_inputs CONFIGURE_DEPENDS
  "${companion_dir}/src/*.java" "${companion_dir}/api-stubs/*.java")
add_custom_command(
  OUTPUT "${COMPANION_JAR}"
  COMMAND "${CMAKE_COMMAND}" -DJAVAC=${Java_JAVAC_EXECUTABLE} -DJAR=${Java_JAR_EXECUTABLE}
          -DSOURCE_DIR=${companion_dir} -DWORK_DIR=${companion_out}/work -DOUTPUT=${COMPANION_JAR}
          -P "${companion_dir}/build_jar.cmake"
  DEPENDS ${companion_inputs} "${companion_dir}/plugin.yml" "${companion_dir}/config.yml"
          "${companion_dir}/build_jar.cmake"
  COMMENT "Building the companion plugin jar"
  VERBATIM)

set(companion_cc "${CMAKE_BINARY_DIR}/generated/companion_jar.cc")
add_custom_command(
  OUTPUT "${companion_cc}"
  COMMAND "${CMAKE_COMMAND}" -DINPUT=${COMPANION_JAR} -DOUTPUT=${companion_cc}
          -DHEADER=bridge/companion_jar.h -DNAMESPACE=cobbleden -DFUNCTION=CompanionJar
          -P "${CMAKE_SOURCE_DIR}/cmake/embed_blob.cmake"
  DEPENDS "${COMPANION_JAR}" "${CMAKE_SOURCE_DIR}/cmake/embed_blob.cmake"
  COMMENT "Embedding the companion plugin jar"
  VERBATIM)
target_sources(cobbleden_core PRIVATE "${companion_cc}")

if(COBBLEDEN_BUILD_TESTS)
enable_testing()
add_test(NAME companion_jar_layout
         COMMAND "${CMAKE_COMMAND}" -DJAVAC=${Java_JAVAC_EXECUTABLE} -DJAR=${Java_JAR_EXECUTABLE}
                 -DJAVAP=${COMPANION_JAVAP} -DSOURCE_DIR=${companion_dir}
                 -DWORK_DIR=${companion_out}/check -DJAR_FILE=${COMPANION_JAR}
                 -P "${companion_dir}/check_jar.cmake")
add_test(NAME companion_platform_references
         COMMAND "${CMAKE_COMMAND}" -DJAVAP=${COMPANION_JAVAP} -DJAR_FILE=${COMPANION_JAR}
                 -DLIST=${companion_dir}/platform-references.txt
                 -P "${companion_dir}/check_references.cmake")
set_tests_properties(companion_jar_layout companion_platform_references PROPERTIES LABELS unit)
endif()
