#include "platform/path_compare.h"

#include <windows.h>

#include "platform/win32_util.h"

namespace cobbleden::platform {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Equal as NTFS compares names: ordinal, ignoring letter case, with either
// separator.
bool SameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  std::wstring x(a), y(b);
  for (wchar_t& c : x) c = c == L'/' ? L'\\' : c;
  for (wchar_t& c : y) c = c == L'/' ? L'\\' : c;
  return CompareStringOrdinal(x.data(), int(x.size()), y.data(), int(y.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

// Windows file systems do not tell names apart by letter case, so
// "C:\Servers\Paper" and "c:\servers\paper\world" are the same folder and
// one below it.
bool PathWithin(std::string_view base, std::string_view path) {
  const std::wstring b = win32::Wide(base);
  const std::wstring p = win32::Wide(path);
  if (b.empty() || p.size() < b.size()) return false;
  if (!SameIgnoringCase(std::wstring_view(p).substr(0, b.size()), b)) return false;
  // A root ("C:\", "/") ends in a separator already.
  if (p.size() == b.size() || IsSeparator(b.back())) return true;
  return IsSeparator(p[b.size()]);
}

}  // namespace cobbleden::platform
