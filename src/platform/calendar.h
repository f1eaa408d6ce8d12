// Calendar fields of a moment, in UTC or in the host's local time zone.
#ifndef COBBLEDEN_PLATFORM_CALENDAR_H_
#define COBBLEDEN_PLATFORM_CALENDAR_H_

#include <cstdint>
#include <ctime>

namespace cobbleden::platform {

// The fields of `secs` (since the Unix epoch) in UTC.
std::tm UtcCalendar(int64_t secs);
// The fields of `secs` in the local zone; *offset gets the zone's offset
// from UTC at that moment, in seconds east.
std::tm LocalCalendar(int64_t secs, long* offset);
// Seconds since the epoch of calendar fields read as UTC.
int64_t SecondsFromUtcCalendar(const std::tm& fields);
// Sets the process's local zone from a POSIX TZ text ("UTC0", "XXX-1" for
// one hour east of UTC); nullptr goes back to the host's own. For tests:
// not safe beside other threads that read local times.
void SetLocalZoneRule(const char* tz);

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_CALENDAR_H_
