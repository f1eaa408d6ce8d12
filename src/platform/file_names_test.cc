#include "platform/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace cobbleden::platform {
namespace {


#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Names Windows takes for a device or trims to another name: never
// portable, and refused by the host check on Windows.
TEST(FileNames, WindowsDeviceAndTrimmedNames) {
  using namespace std::string_literals;
  for (const std::string& name :
       {"con"s, "CON"s, "CON.txt"s, "con.tar.gz"s, "Nul"s, "nul."s, "aux"s, "aux "s, "AUX .log"s, "prn"s,
        "com0"s, "COM1"s, "com9.dat"s, "lpt0"s, "lpt9.log"s, "LPT5"s, "com\xc2\xb9"s, "COM\xc2\xb2.txt"s,
        "lpt\xc2\xb3"s, "conin$"s, "CONOUT$.x"s, "name."s, "name "s}) {
    EXPECT_FALSE(IsPortableName(name)) << name;
    EXPECT_EQ(HostAllowsName(name), !kWindows) << name;
  }
}

// Characters no Windows name holds; control characters (NUL above all)
// are refused on every host.
TEST(FileNames, ForbiddenCharacters) {
  using namespace std::string_literals;
  for (const std::string& name : {"a:b"s, "a*b"s, "what?"s, "pipe|"s, "a<b"s, "a>b"s, "a\"b"s, "a\\b"s}) {
    EXPECT_FALSE(IsPortableName(name)) << name;
    EXPECT_EQ(HostAllowsName(name), !kWindows) << name;
  }
  for (const std::string& name : {"..\0"s, "a\0.txt"s, "\0"s}) {
    EXPECT_FALSE(IsPortableName(name)) << name.size();
    EXPECT_FALSE(HostAllowsName(name)) << name.size();
  }
  for (const std::string& name : {"\x01"s, "tab\tname"s, "x\x7f"s}) {
    EXPECT_FALSE(IsPortableName(name)) << name;
    EXPECT_EQ(HostAllowsName(name), !kWindows) << name;
  }
  EXPECT_FALSE(IsPortableName(""));
  EXPECT_FALSE(HostAllowsName(""));
}

TEST(FileNames, OrdinaryNames) {
  using namespace std::string_literals;
  for (const std::string& name : {"server.properties"s, "CONSOLE.txt"s, "COM10"s, "lpt"s, "com"s, "nul_file"s,
                                  "con-fig"s, "Welt \xc3\xbc" "ber"s, ".hidden"s, "world"s, "a b.txt"s,
                                  "com\xc2\xb9x"s}) {
    EXPECT_TRUE(IsPortableName(name)) << name;
    EXPECT_TRUE(HostAllowsName(name)) << name;
  }
  // The folder itself and its parent are names a path may hold, though
  // never names to create.
  for (const char* name : {".", ".."}) {
    EXPECT_FALSE(IsPortableName(name)) << name;
    EXPECT_TRUE(HostAllowsName(name)) << name;
  }
}

}  // namespace
}  // namespace cobbleden::platform
