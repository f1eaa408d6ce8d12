# The Windows cross-build's tests, cross-compiled and run under Wine through
# CMAKE_CROSSCOMPILING_EMULATOR (see mingw-w64.cmake). The integration,
# browser and fuzz tests need Linux-side stand-ins and run in the Linux
# build.
if(NOT COBBLEDEN_BUILD_TESTS)
  return()
endif()
enable_testing()

# The stand-in for java.exe that the process tests start.
add_executable(fake_java "${CMAKE_SOURCE_DIR}/tests/windows/fake_java.cc")
set_target_properties(fake_java PROPERTIES OUTPUT_NAME java
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fake_java")

# The Windows platform layer's own tests, against the panel's core (which
# holds the platform files already: nothing is compiled twice).
file(GLOB WIN_PLATFORM_TESTS CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/platform/*-win32_test.cc")
add_executable(platform_tests ${WIN_PLATFORM_TESTS})
target_link_libraries(platform_tests PRIVATE cobbleden_core GTest::gtest GTest::gtest_main)
set_target_properties(platform_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
add_dependencies(platform_tests fake_java)
# One test per executable: starting Wine for each case would cost minutes.
add_test(NAME platform_tests COMMAND platform_tests --gtest_brief=1)
set_tests_properties(platform_tests PROPERTIES LABELS unit TIMEOUT 600
  ENVIRONMENT "WINEDEBUG=-all")

# The unit tests that need nothing of a POSIX host (no POSIX header, no
# setenv), run against the whole Windows build of the panel's core.
file(GLOB_RECURSE WIN_UNIT_CANDIDATES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/*_test.cc")
list(FILTER WIN_UNIT_CANDIDATES EXCLUDE REGEX "-(linux|posix|win32)_test\\.cc$")
set(WIN_UNIT_TESTS "")
foreach(test IN LISTS WIN_UNIT_CANDIDATES)
  file(STRINGS "${test}" posix_only
    REGEX "#include <(unistd|sys/|fcntl|dirent|poll|signal|netinet|arpa|pwd|grp|brotli)|[^_a-z](un)?setenv\\(")
  if(NOT posix_only)
    list(APPEND WIN_UNIT_TESTS "${test}")
  endif()
endforeach()
add_executable(unit_tests ${WIN_UNIT_TESTS})
target_link_libraries(unit_tests PRIVATE cobbleden_core GTest::gtest GTest::gtest_main)
set_target_properties(unit_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
add_test(NAME unit_tests COMMAND unit_tests --gtest_brief=1)
set_tests_properties(unit_tests PROPERTIES LABELS unit TIMEOUT 900 ENVIRONMENT "WINEDEBUG=-all")
# GCC 12 for mingw-w64 warns of a maybe-uninitialised string inside a
# std::variant at -O2 in test bodies (a false alarm the Linux compiler does
# not raise).
target_compile_options(unit_tests PRIVATE -Wno-maybe-uninitialized ${COBBLEDEN_WIN_PCH_WARNINGS})
# GoogleTest's header joins the precompiled one; the platform tests share it.
target_precompile_headers(unit_tests PRIVATE ${COBBLEDEN_WIN_PCH} <gtest/gtest.h>)
target_compile_options(platform_tests PRIVATE -Wno-maybe-uninitialized ${COBBLEDEN_WIN_PCH_WARNINGS})
target_precompile_headers(platform_tests REUSE_FROM unit_tests)

# The panel itself under Wine, driven from the Linux side over loopback:
# start-up, API, supervision of the stand-in java.exe, backup and restore,
# hand-over and port fallback (tests/windows/smoke.py).
add_test(NAME windows_smoke COMMAND "${CMAKE_SOURCE_DIR}/tests/windows/smoke.sh"
  "$<TARGET_FILE:cobbleden>" "$<TARGET_FILE:fake_java>")
set_tests_properties(windows_smoke PROPERTIES LABELS smoke TIMEOUT 600)

# Outbound HTTPS of the panel under Wine (libcurl over Schannel) against the
# Linux build's TLS stand-ins (tests/windows/tls.py). scripts/test.sh builds
# them in build/ before this stage runs.
set(COBBLEDEN_LINUX_STANDINS "${CMAKE_SOURCE_DIR}/build/standins" CACHE FILEPATH
  "The stand-ins program of the Linux build, for the HTTPS test under Wine")
add_test(NAME windows_tls COMMAND python3 "${CMAKE_SOURCE_DIR}/tests/windows/tls.py"
  "$<TARGET_FILE:cobbleden>" "${COBBLEDEN_LINUX_STANDINS}")
set_tests_properties(windows_tls PROPERTIES LABELS smoke TIMEOUT 300 SKIP_RETURN_CODE 77)
