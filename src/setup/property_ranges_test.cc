/*
 * Puts one setting at a time through the range check and compares the code and the full text of
 * the refusal, so a changed bound or label shows up here. Values lie on and beyond the bounds, and
 * keys without a range pass whatever they hold.
 */
#include "setup/property_ranges.h"

#include <gtest/gtest.h>

namespace cobbleden {
namespace {

TEST(PropertyRangesTest, ValuesOutsideTheGameRangeAreRefusedByName) {
  // Both ends are inclusive: 32 passes for the view distance and 33 does not. 2147483648 is
  // refused by the upper bound, while "", "25565.5" and "abc" give no whole number to compare;
  // both kinds get the same message.
  struct Case {
    const char* key;
    const char* value;
    const char* error;  // "" when accepted
  } cases[] = {
      {"server-port", "25565", ""},
      {"server-port", "1", ""},
      {"server-port", "65535", ""},
      {"server-port", "70000", "server port must be a whole number from 1 to 65535"},
      {"server-port", "0", "server port must be a whole number from 1 to 65535"},
      {"server-port", "", "server port must be a whole number from 1 to 65535"},
      {"server-port", "25565.5", "server port must be a whole number from 1 to 65535"},
      {"server-port", "abc", "server port must be a whole number from 1 to 65535"},
      {"max-players", "-5", "maximum players must be a whole number from 1 to 2147483647"},
      {"max-players", "2147483648", "maximum players must be a whole number from 1 to 2147483647"},
      {"max-players", "2147483647", ""},
      {"view-distance", "2", "view distance must be a whole number from 3 to 32"},
      {"view-distance", "33", "view distance must be a whole number from 3 to 32"},
      {"view-distance", "32", ""},
      {"simulation-distance", "40", "simulation distance must be a whole number from 3 to 32"},
      {"spawn-protection", "-1", "spawn protection must be a whole number from 0 to 2147483647"},
      {"spawn-protection", "0", ""},
      {"motd", "anything at all", ""},
      {"difficulty", "hard", ""},
  };
  for (const Case& c : cases) {
    Status s = CheckPropertyRanges({{c.key, c.value}});
    // Looks at the first character, because comparing the pointer with "" would compare addresses
    // and not text.
    if (*c.error == '\0') {
      EXPECT_TRUE(s.ok()) << c.key << "=" << c.value << ": " << s.message();
    } else {
      EXPECT_EQ(s.code(), Code::kInvalid) << c.key << "=" << c.value;
      EXPECT_EQ(s.message(), c.error) << c.key << "=" << c.value;
    }
  }
}

}  // namespace
}  // namespace cobbleden
