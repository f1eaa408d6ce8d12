// Small text helpers shared by every subsystem. All letter-case handling is
// ASCII-only, like the rest of the panel's comparisons.
#ifndef COBBLEDEN_BASE_STRINGS_H_
#define COBBLEDEN_BASE_STRINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cobbleden {

bool IsSpace(char c);
std::string_view TrimView(std::string_view s);
std::string Trim(std::string_view s);
bool IsBlank(std::string_view s);
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool ContainsIgnoreCase(std::string_view haystack, std::string_view needle);
inline bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}
inline bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
inline bool EndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Splits at every occurrence of sep (empty pieces kept).
std::vector<std::string> Split(std::string_view s, std::string_view sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// The trimmed text, or the fallback when the text is blank.
std::string Nonempty(std::string_view text, std::string_view fallback);

// A whole decimal integer with an optional sign, nothing else around it.
std::optional<int64_t> ParseInt(std::string_view s);
// A decimal floating-point number (as Go's ParseFloat reads "19.87").
std::optional<double> ParseDouble(std::string_view s);

// printf-style formatting into a std::string.
std::string StrFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Lower-case hexadecimal of bytes.
std::string HexEncode(std::string_view bytes);

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_STRINGS_H_
