// Where the host keeps the user's things.
#ifndef COBBLEDEN_PLATFORM_PATHS_H_
#define COBBLEDEN_PLATFORM_PATHS_H_

#include <string>

namespace cobbleden::platform {

// The user's home folder, or "" when it cannot be determined.
std::string HomeDir();

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_PATHS_H_
