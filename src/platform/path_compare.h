// Comparing folder paths as the host's file system compares names: exactly
// on Linux, without regard to letter case on Windows.
#ifndef COBBLEDEN_PLATFORM_PATH_COMPARE_H_
#define COBBLEDEN_PLATFORM_PATH_COMPARE_H_

#include <string_view>

namespace cobbleden::platform {

// True when `path` is `base` itself or lies below it. Both are absolute and
// cleaned (no "." or ".." parts, no trailing separator except a root).
bool PathWithin(std::string_view base, std::string_view path);

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_PATH_COMPARE_H_
