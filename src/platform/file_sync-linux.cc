/*
 * Starts early writeback of a file range, as a hint whose result is dropped, and flushes a whole
 * file system through a descriptor opened on one of its folders.
 */
#include "platform/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_util.h"

namespace cobbleden::platform {

void StartWriteback(int fd, uint64_t offset, uint64_t length) {
  sync_file_range(fd, off64_t(offset), off64_t(length), SYNC_FILE_RANGE_WRITE);
}

Status SyncFileSystemOf(const std::string& path) {
  TRY(CheckHostPath("open", path));
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return SysError("open", path, errno);
  int rc = syncfs(fd);
  // close may overwrite errno, so it is saved first.
  int err = errno;
  close(fd);
  if (rc != 0) return SysError("sync", path, err);
  return Status::Ok();
}

}  // namespace cobbleden::platform
