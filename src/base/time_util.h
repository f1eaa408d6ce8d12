// Wall-clock times as the panel writes them: RFC 3339 with up to nine
// fractional digits (trailing zeros dropped) and the zone offset, "Z" for UTC.
// The zero time (kZeroTime) means "never" and is written
// "0001-01-01T00:00:00Z".
#ifndef COBBLEDEN_BASE_TIME_UTIL_H_
#define COBBLEDEN_BASE_TIME_UTIL_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cobbleden {

using WallTime = std::chrono::system_clock::time_point;
inline constexpr WallTime kZeroTime = WallTime::min();

inline WallTime Now() { return std::chrono::system_clock::now(); }

// RFC 3339 in the host's local zone (utc=false) or in UTC.
std::string FormatRFC3339(WallTime t, bool utc = false);
// RFC 3339 in UTC with whole seconds: 2024-05-01T10:00:00Z.
std::string FormatRFC3339Seconds(WallTime t);
// Reads RFC 3339 (any offset, optional fraction); "0001-01-01T00:00:00Z"
// gives kZeroTime. Other times the clock cannot hold (outside about 1678
// to 2262) are refused like malformed ones.
std::optional<WallTime> ParseRFC3339(std::string_view text);

// strftime in the host's local zone.
std::string FormatLocal(WallTime t, const char* strftime_format);
// The local wall clock as hh:mm:ss (24-hour).
std::string LocalClock(WallTime t);
// Fraction of the second as exactly `digits` digits (3 for milliseconds,
// 9 for nanoseconds).
std::string FractionDigits(WallTime t, int digits);

// Seconds since the Unix epoch of a file-system or POSIX time.
WallTime FromTimespec(int64_t sec, long nsec);

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_TIME_UTIL_H_
