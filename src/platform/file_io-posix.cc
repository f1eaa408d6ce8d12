/*
 * Wraps POSIX descriptor calls so that failures come back as Status or Result. OpenFile yields the
 * descriptor the other functions work on; they use the path only for error texts. A failed read or
 * write leaves the descriptor open, so the caller still has to close it.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_util.h"

namespace cobbleden::platform {

const bool kPermissionBits = true;

Result<int> OpenFile(const std::string& path, OpenMode mode, uint32_t perm) {
  TRY(CheckHostPath("open", path));
  // Keeps the descriptor from leaking into programs this process starts.
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead:
      flags |= O_RDONLY;
      break;
    case OpenMode::kReadNoFollow:
      flags |= O_RDONLY | O_NOFOLLOW;
      break;
    case OpenMode::kCreateTruncate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case OpenMode::kCreateExclusive:
      // Fails if the name exists in any form, even as a dangling link, so an existing file is
      // never overwritten.
      flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
  }
  const int fd = open(path.c_str(), flags, mode_t(perm));
  if (fd < 0) return SysError("open", path, errno, errno == ENOENT ? Code::kNotFound : Code::kInternal);
  return fd;
}

// May return fewer bytes than asked; 0 means end of file when n is not zero. A read interrupted by
// a signal is retried.
Result<size_t> ReadSome(int fd, const std::string& path, char* buf, size_t n) {
  while (true) {
    const ssize_t got = read(fd, buf, n);
    if (got >= 0) return size_t(got);
    if (errno != EINTR) return SysError("read", path, errno);
  }
}

// pread leaves the descriptor's own position unchanged.
Result<size_t> ReadAt(int fd, const std::string& path, char* buf, size_t n, uint64_t offset) {
  while (true) {
    const ssize_t got = pread(fd, buf, n, off_t(offset));
    if (got >= 0) return size_t(got);
    if (errno != EINTR) return SysError("read", path, errno);
  }
}

// write may accept only part of the data, so the loop drops what was taken and continues with the
// rest. An error can therefore come after some bytes were written.
Status WriteAll(int fd, const std::string& path, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write", path, errno);
    }
    data.remove_prefix(size_t(n));
  }
  return Status::Ok();
}

Status WriteAt(int fd, const std::string& path, std::string_view data, uint64_t offset) {
  while (!data.empty()) {
    const ssize_t n = pwrite(fd, data.data(), data.size(), off_t(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write", path, errno);
    }
    data.remove_prefix(size_t(n));
    // Moves along with the data, so the next piece lands right after the last.
    offset += uint64_t(n);
  }
  return Status::Ok();
}

// Changes only the modification time; UTIME_OMIT leaves the access time alone.
Status SetModifiedTime(int fd, const std::string& path, int64_t unix_nanos) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(unix_nanos / 1000000000);
  times[1].tv_nsec = long(unix_nanos % 1000000000);
  // Division truncates toward zero, but tv_nsec must not be negative. For -1500000000 it gives -1
  // s and -500000000 ns, which becomes -2 s and 500000000 ns.
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += 1000000000;
    times[1].tv_sec--;
  }
  if (futimens(fd, times) != 0) return SysError("chtimes", path, errno);
  return Status::Ok();
}

Status SyncFile(int fd, const std::string& path) {
  if (fsync(fd) != 0) return SysError("sync", path, errno);
  return Status::Ok();
}

Status CloseFile(int fd, const std::string& path) {
  if (close(fd) != 0) return SysError("close", path, errno);
  return Status::Ok();
}

}  // namespace cobbleden::platform
