// Free room on a file system, for jobs that must know before they start
// writing whether what they write will fit.
#ifndef COBBLEDEN_PLATFORM_DISK_SPACE_H_
#define COBBLEDEN_PLATFORM_DISK_SPACE_H_

#include <cstdint>
#include <string>

#include "base/status.h"

namespace cobbleden::platform {

// Bytes an unprivileged writer may still use on the file system that holds
// `path` (an existing file or folder).
[[nodiscard]] Result<uint64_t> FreeDiskBytes(const std::string& path);

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_DISK_SPACE_H_
