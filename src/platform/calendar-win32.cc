#include "platform/calendar.h"

#include <stdlib.h>
#include <time.h>

#include <chrono>

namespace cobbleden::platform {

// The C runtime's UTC calls cover 1970 to 3000 only; the clock spans about
// 1678 to 2262, so UTC fields are worked out from the civil calendar.
std::tm UtcCalendar(int64_t secs) {
  using namespace std::chrono;
  const int64_t day_number = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  const int64_t in_day = secs - day_number * 86400;
  const sys_days day{days{day_number}};
  const year_month_day ymd{day};
  std::tm tm{};
  tm.tm_year = int(ymd.year()) - 1900;
  tm.tm_mon = int(unsigned(ymd.month())) - 1;
  tm.tm_mday = int(unsigned(ymd.day()));
  tm.tm_hour = int(in_day / 3600);
  tm.tm_min = int(in_day / 60 % 60);
  tm.tm_sec = int(in_day % 60);
  tm.tm_wday = int(weekday{day}.c_encoding());
  tm.tm_yday = int((day - sys_days{ymd.year() / January / 1}).count());
  return tm;
}

std::tm LocalCalendar(int64_t secs, long* offset) {
  const __time64_t t = secs;
  std::tm tm{};
  _localtime64_s(&tm, &t);
  // The local fields read as if they were UTC, less the moment itself.
  *offset = long(SecondsFromUtcCalendar(tm) - t);
  return tm;
}

int64_t SecondsFromUtcCalendar(const std::tm& fields) {
  using namespace std::chrono;
  // Months out of range carry into the year; days, hours, minutes and
  // seconds out of range simply add up, as timegm does.
  int64_t y = int64_t(fields.tm_year) + 1900;
  int64_t m = fields.tm_mon;
  y += m >= 0 ? m / 12 : -((11 - m) / 12);
  m -= (m >= 0 ? m / 12 : -((11 - m) / 12)) * 12;
  const sys_days first{year{int(y)} / month{unsigned(m + 1)} / 1};
  return (int64_t(first.time_since_epoch().count()) + fields.tm_mday - 1) * 86400 + int64_t(fields.tm_hour) * 3600 +
         int64_t(fields.tm_min) * 60 + fields.tm_sec;
}

void SetLocalZoneRule(const char* tz) {
  // The C runtime reads TZ in the same form; empty means unset.
  _putenv_s("TZ", tz != nullptr ? tz : "");
  _tzset();
}

}  // namespace cobbleden::platform
