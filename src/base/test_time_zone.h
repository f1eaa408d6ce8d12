// Tests only: runs a block under a fixed local time zone, so that local
// times have known text. Not for code that runs beside other threads.
#ifndef COBBLEDEN_BASE_TEST_TIME_ZONE_H_
#define COBBLEDEN_BASE_TEST_TIME_ZONE_H_

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace cobbleden {

class ScopedTimeZone {
 public:
  // A POSIX zone: "UTC0", or "XXX-1" for one hour east of UTC.
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_TEST_TIME_ZONE_H_
