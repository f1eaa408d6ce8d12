// Where the host keeps the user's things.
#ifndef COBBLEDEN_PLATFORM_PATHS_H_
#define COBBLEDEN_PLATFORM_PATHS_H_

#include <string>

namespace cobbleden::platform {

// The user's home folder, or "" when it cannot be determined.
std::string HomeDir();

// An environment variable's value as UTF-8; "" when it is not set.
std::string EnvVar(const char* name);
// The same for a variable that names a folder, written with "/" between
// folders as the panel writes paths inside (on Windows too).
std::string EnvPath(const char* name);

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_PATHS_H_
