/*
 * Checks the Windows path and name rules against tables of examples: paths inside or outside a
 * base, then names the host refuses or allows.
 */
#include "platform/path_compare.h"

#include <gtest/gtest.h>

#include "platform/file_names.h"

namespace cobbleden::platform {
namespace {

TEST(PathWithinWin32Test, IgnoresLetterCaseAndSeparatorKind) {
  struct Case {
    const char* base;
    const char* path;
    bool within;
  };
  // PaperMC starts with the whole 16-character base, but the character at index 16 is M and not a
  // separator, so it counts as outside.
  const Case cases[] = {
      {"C:/Servers/Paper", "C:/Servers/Paper", true},
      {"C:/Servers/Paper", "c:/servers/paper/world", true},
      {"C:\\Servers\\Paper", "C:/SERVERS/PAPER/plugins/x.jar", true},
      {"C:/Servers/Paper", "C:/Servers/PaperMC", false},
      {"C:/Servers/Paper", "C:/Servers", false},
      {"C:/", "C:/anything", true},
      {"C:/Servers/Über", "c:/servers/über/welt", true},
      {"D:/Servers/Paper", "C:/Servers/Paper/world", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PathWithin(c.base, c.path), c.within) << c.base << " " << c.path;
}

TEST(HostAllowsNameWin32Test, RefusesDevicesAndTrimmedNames) {
  for (const char* bad : {"CON", "con.txt", "Nul", "aux.tar.gz", "COM1", "lpt9.log", "CON .x", "name.",
                          "name ", "a:b", "a*b", "what?", "pipe|", "tab\tname"}) {
    EXPECT_FALSE(HostAllowsName(bad)) << bad;
  }
  // Near misses of reserved names: CONSOLE only begins like CON, COM10 has a second digit, and lpt
  // has none.
  for (const char* good : {"server.properties", "CONSOLE.txt", "COM10", "lpt", "nul_file", "Welt über",
                           ".hidden", "world"}) {
    EXPECT_TRUE(HostAllowsName(good)) << good;
  }
}

}  // namespace
}  // namespace cobbleden::platform
