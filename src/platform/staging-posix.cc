/*
 * Creates new folders and files with POSIX calls and writes the files through an owned descriptor.
 * The three creating functions refuse to reuse an existing entry, and the two that pick a random
 * name set the mode afterwards and remove the entry if that fails. A NewFile then takes Write
 * calls in order until Close; moving it hands the descriptor over, and the destructor closes one
 * still open.
 */
#include "platform/staging.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/file_util.h"

namespace cobbleden::platform {

Result<std::string> MakeUniqueDir(const std::string& dir, std::string_view prefix, uint32_t mode) {
  std::string tmpl = JoinPath(dir, std::string(prefix) + "XXXXXX");
  TRY(CheckHostPath("mkdtemp", tmpl));
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // mkdtemp writes the chosen name over the X characters, hence the writable, null-terminated
  // copy.
  if (!mkdtemp(buf.data())) return SysError("mkdtemp", tmpl, errno);
  // mkdtemp creates the folder with mode 0700; chmod gives the requested mode regardless of the
  // umask.
  if (chmod(buf.data(), mode) != 0) {
    // Saved first because rmdir may overwrite errno.
    const int err = errno;
    rmdir(buf.data());
    return SysError("chmod", tmpl, err);
  }
  return std::string(buf.data());
}

Result<NewFile> NewFile::Create(const std::string& path, uint32_t mode) {
  TRY(CheckHostPath("open", path));
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return SysError("open", path, errno);
  return NewFile(path, fd);
}

Result<NewFile> NewFile::CreateUnique(const std::string& dir, std::string_view prefix,
                                      std::string_view suffix, uint32_t mode) {
  std::string tmpl = JoinPath(dir, std::string(prefix) + "XXXXXX" + std::string(suffix));
  TRY(CheckHostPath("create", tmpl));
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // The suffix length tells mkostemps where the six X characters end.
  const int fd = mkostemps(buf.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return SysError("create", tmpl, errno);
  if (fchmod(fd, mode) != 0) {
    const int err = errno;
    close(fd);
    unlink(buf.data());
    return SysError("chmod", tmpl, err);
  }
  return NewFile(std::string(buf.data()), fd);
}

NewFile::NewFile(NewFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) { other.fd_ = -1; }

NewFile::~NewFile() {
  if (fd_ >= 0) close(fd_);
}

Status NewFile::Write(std::string_view data) {
  if (fd_ < 0) return InternalError("write " + path_ + ": file is closed");
  while (!data.empty()) {
    const ssize_t n = write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write", path_, errno);
    }
    // write may take only part of the data, so the loop goes on with the remainder.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Status::Ok();
}

Status NewFile::Close() {
  if (fd_ < 0) return Status::Ok();
  const int fd = fd_;
  // Forgotten before closing, even if close fails: the number may soon belong to another file,
  // which a second close would hit.
  fd_ = -1;
  if (close(fd) != 0) return SysError("close", path_, errno);
  return Status::Ok();
}

}  // namespace cobbleden::platform
