#include "platform/disk_space.h"

#include <windows.h>

#include "platform/win32_util.h"

namespace cobbleden::platform {

Result<uint64_t> FreeDiskBytes(const std::string& path) {
  ULARGE_INTEGER available{};
  // The space available to this user, which disk quotas may make smaller
  // than the drive's free space.
  if (!GetDiskFreeSpaceExW(win32::WidePath(path).c_str(), &available, nullptr, nullptr)) {
    return win32::Win32Error("GetDiskFreeSpaceEx", path, GetLastError());
  }
  return uint64_t(available.QuadPart);
}

}  // namespace cobbleden::platform
