// Tests only: runs a block under a fixed local time zone, so that local
// times have known text. Not for code that runs beside other threads.
#ifndef COBBLEDEN_BASE_TEST_TIME_ZONE_H_
#define COBBLEDEN_BASE_TEST_TIME_ZONE_H_

#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/calendar.h"

namespace cobbleden {

class ScopedTimeZone {
 public:
  // A POSIX zone: "UTC0", or "XXX-1" for one hour east of UTC.
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old;
    platform::SetLocalZoneRule(tz);
  }
  ~ScopedTimeZone() { platform::SetLocalZoneRule(old_ ? old_->c_str() : nullptr); }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_TEST_TIME_ZONE_H_
