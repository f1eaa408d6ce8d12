/*
 * Checks parsing and formatting of RFC 3339 times with tables of cases. Parsed times are written
 * back in UTC for comparison, so the first test also relies on the formatter. The second builds
 * its times from raw seconds and switches the process's TZ variable for local cases, restoring it
 * at the end.
 */
#include "base/time_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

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
    // A case without an expected text must be refused, and there is then no time to format.
    if (!c.utc) {
      EXPECT_FALSE(t) << c.text;
      continue;
    }
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(FormatRFC3339(*t, true), c.utc) << c.text;
  }
  EXPECT_EQ(ParseRFC3339("0001-01-01T00:00:00Z"), kZeroTime);
}

TEST(FormatRFC3339Test, FractionsOffsetsAndEarlyYears) {
  struct Case {
    const char* tz;  // POSIX TZ for the local form, nullptr for UTC
    int64_t sec;
    long nsec;
    const char* want;
  } cases[] = {
      {nullptr, 0, 0, "1970-01-01T00:00:00Z"},
      {nullptr, 1767225600, 120000000, "2026-01-01T00:00:00.12Z"},
      {nullptr, 1767225599, 1, "2025-12-31T23:59:59.000000001Z"},
      {nullptr, 1767225599, 999999999, "2025-12-31T23:59:59.999999999Z"},
      {nullptr, -8520336000, 0, "1700-01-01T00:00:00Z"},
      {"XYZ-05:45", 0, 500000000, "1970-01-01T05:45:00.5+05:45"},
      {"ABC+03:30", 0, 0, "1969-12-31T20:30:00-03:30"},
  };
  const char* old_tz = std::getenv("TZ");
  // Copied because the setenv calls below may invalidate the pointer from getenv.
  const std::string saved = old_tz ? old_tz : "";
  for (const Case& c : cases) {
    if (c.tz) {
      setenv("TZ", c.tz, 1);
      // Makes the C library take up the new TZ value. The zone stays set for later cases, which is
      // harmless to those formatted in UTC.
      tzset();
    }
    EXPECT_EQ(FormatRFC3339(FromTimespec(c.sec, c.nsec), c.tz == nullptr), c.want) << c.want;
  }
  if (old_tz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    // A variable that was not set is removed again, since an empty TZ is not the same as none.
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace cobbleden
