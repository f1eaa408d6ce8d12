/*
 * Converts between clock times and their written forms. The formatters first cut a time into whole
 * seconds and a non-negative nanosecond part with Split, then let the platform calendar work out
 * the date fields. Parsing runs the other way: date fields, fraction, offset, then a range check
 * before the clock value is built. The zero time bypasses the calendar in FormatRFC3339 and
 * ParseRFC3339.
 */
#include "base/time_util.h"

#include <ctime>
#include <limits>

#include "base/strings.h"
#include "platform/calendar.h"

namespace cobbleden {

namespace {

using std::chrono::duration_cast;
using std::chrono::nanoseconds;
using std::chrono::seconds;

void Split(WallTime t, time_t& secs, long& nanos) {
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  secs = time_t(ns / 1000000000);
  nanos = long(ns % 1000000000);
  // Division rounds toward zero, so times before 1970 can leave a negative remainder. One
  // nanosecond before the epoch comes out as 0 and -1, and is turned into second -1 with 999999999
  // nanoseconds.
  if (nanos < 0) {
    nanos += 1000000000;
    secs -= 1;
  }
}

// "yyyy-mm-ddThh:mm:ss" as strptime's "%Y-%m-%dT%H:%M:%S" reads it (one or
// two digits for each field after the year, values in range); gives the
// rest of the text, or nullptr.
const char* ParseDateTime(const char* p, struct tm* tm) {
  // Takes at most max_digits digits and moves p past them. The text's terminator is not a digit,
  // so it ends the loop.
  auto number = [&p](int max_digits, int lo, int hi, int* out) {
    int v = 0, n = 0;
    while (n < max_digits && *p >= '0' && *p <= '9') {
      v = v * 10 + (*p++ - '0');
      n++;
    }
    if (n == 0 || v < lo || v > hi) return false;
    *out = v;
    return true;
  };
  auto literal = [&p](char c) {
    if (*p != c) return false;
    p++;
    return true;
  };
  int year, month, day, hour, minute, second;
  if (!number(4, 0, 9999, &year) || !literal('-') || !number(2, 1, 12, &month) || !literal('-') ||
      !number(2, 1, 31, &day) || !literal('T') || !number(2, 0, 23, &hour) || !literal(':') ||
      !number(2, 0, 59, &minute) || !literal(':') || !number(2, 0, 61, &second)) {
    return nullptr;
  }
  // struct tm counts years from 1900 and months from 0.
  tm->tm_year = year - 1900;
  tm->tm_mon = month - 1;
  tm->tm_mday = day;
  tm->tm_hour = hour;
  tm->tm_min = minute;
  tm->tm_sec = second;
  return p;
}

}  // namespace

std::string FormatRFC3339(WallTime t, bool utc) {
  if (t == kZeroTime) return "0001-01-01T00:00:00Z";
  time_t secs;
  long nanos;
  Split(t, secs, nanos);
  // Stays 0 for UTC, which is what selects the "Z" below; a local zone without an offset gets "Z"
  // too.
  long off = 0;
  struct tm tm = utc ? platform::UtcCalendar(secs) : platform::LocalCalendar(secs, &off);
  // Written digit by digit (long lists of samples carry one time each);
  // years outside four digits take strftime's spelling.
  std::string out;
  out.reserve(40);
  auto digits = [&](long v, int width) {
    char d[20];
    // Fills from the right, so short numbers get leading zeros; v must not be negative.
    for (int k = width - 1; k >= 0; k--, v /= 10) d[k] = char('0' + v % 10);
    out.append(d, size_t(width));
  };
  const long year = long(tm.tm_year) + 1900;
  if (year >= 1000 && year <= 9999) {
    digits(year, 4);
    out.push_back('-');
    digits(tm.tm_mon + 1, 2);
    out.push_back('-');
    digits(tm.tm_mday, 2);
    out.push_back('T');
    digits(tm.tm_hour, 2);
    out.push_back(':');
    digits(tm.tm_min, 2);
    out.push_back(':');
    digits(tm.tm_sec, 2);
  } else {
    char buf[64];
    strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    out = buf;
  }
  // The zero check also keeps the loop below from running forever. 120000000 loses seven zeros,
  // leaving 12 with width 2, written ".12"; the width keeps leading zeros, so 1 becomes
  // ".000000001".
  if (nanos != 0) {
    int width = 9;
    long frac = nanos;
    while (frac % 10 == 0) {
      frac /= 10;
      width--;
    }
    out.push_back('.');
    digits(frac, width);
  }
  if (off == 0) {
    out.push_back('Z');
  } else {
    out.push_back(off < 0 ? '-' : '+');
    // The sign is already written, and the digits need a positive value: -12600 gives "-03:30".
    if (off < 0) off = -off;
    digits(off / 3600, 2);
    out.push_back(':');
    digits((off / 60) % 60, 2);
  }
  return out;
}

std::string FormatRFC3339Seconds(WallTime t) {
  time_t secs;
  long nanos;
  Split(t, secs, nanos);
  struct tm tm = platform::UtcCalendar(secs);
  char buf[64];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::optional<WallTime> ParseRFC3339(std::string_view text) {
  std::string s = Trim(text);
  if (s == "0001-01-01T00:00:00Z") return kZeroTime;
  struct tm tm {};
  const char* p = ParseDateTime(s.c_str(), &tm);
  if (!p) return std::nullopt;
  long nanos = 0;
  if (*p == '.') {
    p++;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      // Digits after the ninth are read but dropped, not rounded. Shorter fractions are scaled up
      // afterwards, so ".5" becomes 500000000.
      if (digits < 9) {
        nanos = nanos * 10 + (*p - '0');
        digits++;
      }
      p++;
    }
    if (digits == 0) return std::nullopt;
    while (digits++ < 9) nanos *= 10;
  }
  long off = 0;
  if (*p == 'Z' || *p == 'z') {
    p++;
  } else if (*p == '+' || *p == '-') {
    // Exactly [+-]hh:mm; anything shorter would move p past the end.
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The tests run left to right and stop at the first mismatch, so the terminator of a short
    // text is never passed.
    if (!digit(p[1]) || !digit(p[2]) || p[3] != ':' || !digit(p[4]) || !digit(p[5])) return std::nullopt;
    int sign = *p == '-' ? -1 : 1;
    int hh = (p[1] - '0') * 10 + (p[2] - '0');
    int mm = (p[4] - '0') * 10 + (p[5] - '0');
    off = sign * (hh * 3600L + mm * 60L);
    p += 6;
  } else {
    return std::nullopt;
  }
  if (*p != '\0') return std::nullopt;
  // The fields are local to the offset, so it is subtracted: midnight at +01:00 is 23:00 UTC the
  // day before.
  time_t secs = time_t(platform::SecondsFromUtcCalendar(tm) - off);
  // The clock counts nanoseconds in 64 bits: about 1678 to 2262.
  constexpr time_t kMaxSecs = std::numeric_limits<WallTime::rep>::max() / 1000000000 - 1;
  // The limit sits one second inside the clock's range to leave room for the fraction added below.
  if (secs > kMaxSecs || secs < -kMaxSecs) return std::nullopt;
  return WallTime(duration_cast<WallTime::duration>(seconds(secs) + nanoseconds(nanos)));
}

std::string FormatLocal(WallTime t, const char* strftime_format) {
  time_t secs;
  long nanos;
  Split(t, secs, nanos);
  long offset = 0;
  struct tm tm = platform::LocalCalendar(secs, &offset);
  char buf[128];
  size_t n = strftime(buf, sizeof buf, strftime_format, &tm);
  // strftime returns 0 when the text does not fit, which gives an empty string here.
  return std::string(buf, n);
}

std::string LocalClock(WallTime t) { return FormatLocal(t, "%H:%M:%S"); }

std::string FractionDigits(WallTime t, int digits) {
  time_t secs;
  long nanos;
  Split(t, secs, nanos);
  std::string nine = StrFormat("%09ld", nanos);
  // Cuts instead of rounding, so 999999999 with three digits stays "999"; digits must lie between
  // 0 and 9.
  return nine.substr(0, size_t(digits));
}

WallTime FromTimespec(int64_t sec, long nsec) {
  return WallTime(duration_cast<WallTime::duration>(seconds(sec) + nanoseconds(nsec)));
}

}  // namespace cobbleden
