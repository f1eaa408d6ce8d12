/*
 * Converts between epoch seconds and calendar fields through the C library's reentrant calls.
 */
#include "platform/calendar.h"

#include <stdlib.h>
#include <time.h>

namespace cobbleden::platform {

std::tm UtcCalendar(int64_t secs) {
  const time_t t = time_t(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

std::tm LocalCalendar(int64_t secs, long* offset) {
  const time_t t = time_t(secs);
  std::tm tm{};
  localtime_r(&t, &tm);
  *offset = tm.tm_gmtoff;
  return tm;
}

int64_t SecondsFromUtcCalendar(const std::tm& fields) {
  // timegm normalizes the struct it is given, so it gets a copy.
  std::tm copy = fields;
  return int64_t(timegm(&copy));
}

void SetLocalZoneRule(const char* tz) {
  if (tz != nullptr) {
    setenv("TZ", tz, 1);
  } else {
    unsetenv("TZ");
  }
  // Makes the C library reread TZ, which localtime_r need not do itself.
  tzset();
}

}  // namespace cobbleden::platform
