# Build-time savings of the Windows cross-build (the panel and its tests),
# which every run of the test command may have to make from nothing.
#
# The executables are stripped (-s): debug information would be thrown
# away, and making it costs a quarter of each compile.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2")

# Most of a compile is reading the standard library and nlohmann-json, the
# same in every file: they are read once, into a precompiled header.
set(COBBLEDEN_WIN_PCH
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstring>
  <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view>
  <thread> <utility> <variant> <vector> <nlohmann/json.hpp>)
target_precompile_headers(cobbleden_core PRIVATE ${COBBLEDEN_WIN_PCH})
# With the header precompiled, GCC 12 inlines std::string's copies further
# and raises its known false alarms on them (-Warray-bounds and
# -Wstringop-overflow inside char_traits::copy). The Linux build, same
# compiler without the precompiled header, keeps both warnings as errors.
set(COBBLEDEN_WIN_PCH_WARNINGS -Wno-array-bounds -Wno-stringop-overflow)
target_compile_options(cobbleden_core PRIVATE ${COBBLEDEN_WIN_PCH_WARNINGS})
# One file raises the third of that family (-Wstringop-overread) as well.
set_source_files_properties("${CMAKE_SOURCE_DIR}/src/network/carrier_nat.cc" PROPERTIES
  COMPILE_OPTIONS -Wno-stringop-overread)
