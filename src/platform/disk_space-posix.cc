/*
 * Computes free space from the block counts statvfs reports.
 */
#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>

#include "base/file_util.h"

namespace cobbleden::platform {

Result<uint64_t> FreeDiskBytes(const std::string& path) {
  TRY(CheckHostPath("statvfs", path));
  struct statvfs st {};
  if (statvfs(path.c_str(), &st) != 0) return SysError("statvfs", path, errno);
  // f_bavail leaves out blocks reserved for root and counts in f_frsize units.
  return uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
}

}  // namespace cobbleden::platform
