# Unity builds: the sources of the core library, the test programs and the
# test stand-ins are compiled a few files at a time, joined into one
# translation unit. Most of the time of a cold build goes into parsing the
# same large headers (GoogleTest, cpp-httplib with OpenSSL, nlohmann-json)
# and generating the same inline code in every file; joined files do both
# once per batch, which roughly halves a cold build of everything. The code
# and the warnings checked are the same either way.
#
# A file joined with others shares their anonymous namespace: two files that
# each define a helper or a constant of the same name at file scope clash in
# a batch ("redefinition of ..."). Such a file is compiled on its own: it is
# listed below (or its helper renamed). The list holds every clash of the
# current sources, checked with all files of each target in one batch, so
# any batch size works.
#
# COBBLEDEN_UNITY=OFF compiles file by file (faster after small edits when
# only one file changes). Included from the top-level CMakeLists.txt after
# every target exists.
option(COBBLEDEN_UNITY "Compile sources in batches (unity build)" ON)
set(COBBLEDEN_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")
if(NOT COBBLEDEN_UNITY OR WIN32)
  return()
endif()
foreach(target IN ITEMS cobbleden_core unit_tests integration_tests test_support)
  if(TARGET ${target})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${COBBLEDEN_UNITY_BATCH})
  endif()
endforeach()
set_source_files_properties(
  # Core library.
  src/api/pro_tools_api.cc src/backup/zip_writer.cc src/network/wan_address.cc src/ops/ops_loop.cc
  src/ops/studio.cc src/server/process.cc src/setup/paper.cc
  # A lambda capturing a file-local stream type: joined with others (an
  # included file), GCC raises -Wsubobject-linkage on it.
  src/http/server.cc
  # Unit tests.
  src/ops/ops_loop_test.cc src/ops/pro_state_test.cc src/ops/verified_backup_test.cc
  # Integration tests.
  tests/pro_backups_test.cc tests/pro_tools_test.cc tests/provisioning_running_test.cc
  DIRECTORY "${CMAKE_SOURCE_DIR}"
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# Generated sources (the embedded browser files and companion jar) change on
# their own and are large: they stay out of the batches.
get_target_property(core_sources cobbleden_core SOURCES)
foreach(source IN LISTS core_sources)
  if(source MATCHES "/generated/")
    set_source_files_properties("${source}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endforeach()
