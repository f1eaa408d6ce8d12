#include "platform/calendar.h"

namespace cobbleden::platform {

std::tm UtcCalendar(int64_t secs) {
  const __time64_t t = secs;
  std::tm tm{};
  _gmtime64_s(&tm, &t);
  return tm;
}

std::tm LocalCalendar(int64_t secs, long* offset) {
  const __time64_t t = secs;
  std::tm tm{};
  _localtime64_s(&tm, &t);
  // The local fields read as if they were UTC, less the moment itself.
  std::tm copy = tm;
  *offset = long(_mkgmtime64(&copy) - t);
  return tm;
}

int64_t SecondsFromUtcCalendar(const std::tm& fields) {
  std::tm copy = fields;
  return int64_t(_mkgmtime64(&copy));
}

}  // namespace cobbleden::platform
