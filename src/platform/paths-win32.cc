/*
 * Reads the profile folder and environment variables as wide strings and narrows them, turning
 * backslashes into forward slashes for paths.
 */
#include "platform/paths.h"

// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include "platform/win32_util.h"

namespace cobbleden::platform {

namespace {

std::string Slashed(std::string s) {
  for (char& c : s) c = c == '\\' ? '/' : c;
  return s;
}

}  // namespace

std::string HomeDir() {
  PWSTR path = nullptr;
  std::string home;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path)) && path) {
    home = Slashed(win32::Narrow(path));
  }
  // Needed on failure too; CoTaskMemFree accepts null.
  CoTaskMemFree(path);
  return home;
}

std::string EnvVar(const char* name) {
  const std::wstring w = win32::Wide(name);
  const DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring value(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(w.c_str(), value.data(), n);
  // The first call counts the terminating null, the second does not: abc gives 4, then 3. So got
  // >= n means the value grew in between.
  if (got == 0 || got >= n) return "";
  value.resize(got);
  return win32::Narrow(value);
}

std::string EnvPath(const char* name) { return Slashed(EnvVar(name)); }

}  // namespace cobbleden::platform
