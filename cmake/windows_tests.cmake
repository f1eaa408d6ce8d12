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

# The Windows platform layer's own tests, with only what they need linked:
# quick to build, so they run before the whole panel is built.
file(GLOB WIN_PLATFORM_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/platform/*-win32.cc")
file(GLOB WIN_PLATFORM_TESTS CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/platform/*-win32_test.cc")
add_library(platform_win32 STATIC ${WIN_PLATFORM_SOURCES}
  "${CMAKE_SOURCE_DIR}/src/platform/host_figures.cc" "${CMAKE_SOURCE_DIR}/src/base/file_util.cc"
  "${CMAKE_SOURCE_DIR}/src/base/strings.cc" "${CMAKE_SOURCE_DIR}/src/base/time_util.cc")
target_include_directories(platform_win32 PUBLIC "${CMAKE_SOURCE_DIR}/src")
target_link_libraries(platform_win32 PUBLIC Threads::Threads
  ws2_32 iphlpapi bcrypt psapi shell32 ole32 uuid advapi32)
add_executable(platform_tests ${WIN_PLATFORM_TESTS})
target_link_libraries(platform_tests PRIVATE platform_win32 GTest::gtest GTest::gtest_main)
set_target_properties(platform_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
add_dependencies(platform_tests fake_java)
# One test per executable: starting Wine for each case would cost minutes.
add_test(NAME platform_tests COMMAND platform_tests --gtest_brief=1)
set_tests_properties(platform_tests PROPERTIES LABELS unit TIMEOUT 600
  ENVIRONMENT "WINEDEBUG=-all")

# The unit tests that need nothing of a POSIX host (no POSIX header), run
# against the whole Windows build of the panel's core.
file(GLOB_RECURSE WIN_UNIT_CANDIDATES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/*_test.cc")
list(FILTER WIN_UNIT_CANDIDATES EXCLUDE REGEX "-(linux|posix|win32)_test\\.cc$")
set(WIN_UNIT_TESTS "")
foreach(test IN LISTS WIN_UNIT_CANDIDATES)
  file(STRINGS "${test}" posix_only
    REGEX "#include <(unistd|sys/|fcntl|dirent|poll|signal|netinet|arpa|pwd|grp|brotli)")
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
target_compile_options(unit_tests PRIVATE -Wno-maybe-uninitialized)

# The panel itself under Wine, driven from the Linux side over loopback:
# start-up, API, supervision of the stand-in java.exe, backup and restore,
# hand-over and port fallback (tests/windows/smoke.py).
add_test(NAME windows_smoke COMMAND "${CMAKE_SOURCE_DIR}/tests/windows/smoke.sh"
  "$<TARGET_FILE:cobbleden>" "$<TARGET_FILE:fake_java>")
set_tests_properties(windows_smoke PROPERTIES LABELS smoke TIMEOUT 600)
