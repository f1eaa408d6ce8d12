#include "base/time_util.h"

#include <gtest/gtest.h>

namespace cobbleden {
namespace {

TEST(ParseRFC3339Test, OffsetsFractionsAndTheClocksRange) {
  struct Case {
    const char* text;
    const char* utc;  // FormatRFC3339(t, true), or nullptr when refused
  } cases[] = {
      {"2026-02-01T00:00:00.5+01:00", "2026-01-31T23:00:00.5Z"},
      {"2026-02-01T00:00:00-02:30", "2026-02-01T02:30:00Z"},
      {"2262-04-11T23:47:15Z", "2262-04-11T23:47:15Z"},
      {"4052-01-01T00:00:00Z", nullptr},  // beyond the clock: refused, not wrapped
      {"1066-10-14T09:00:00Z", nullptr},
      {"2026-02-01T00:00:00+1:2", nullptr},  // a short offset
      {"2026-02-01T00:00:00+01", nullptr},
      {"2026-02-01T00:00:00+01:00x", nullptr},
      {"2026-02-01T00:00:00.Z", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<WallTime> t = ParseRFC3339(c.text);
    if (!c.utc) {
      EXPECT_FALSE(t) << c.text;
      continue;
    }
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(FormatRFC3339(*t, true), c.utc) << c.text;
  }
  EXPECT_EQ(ParseRFC3339("0001-01-01T00:00:00Z"), kZeroTime);
}

}  // namespace
}  // namespace cobbleden
