/*
 * Takes the home folder from HOME when that is not empty, else from the user's password entry.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace cobbleden::platform {

std::string HomeDir() {
  const char* home = getenv("HOME");
  if (home && *home) return home;
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* result = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, leaving result null, so both are
  // checked.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
      result->pw_dir && *result->pw_dir) {
    return result->pw_dir;
  }
  return "";
}

std::string EnvVar(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

std::string EnvPath(const char* name) { return EnvVar(name); }

}  // namespace cobbleden::platform
