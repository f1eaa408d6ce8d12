#include "platform/staging.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "base/file_util.h"
#include "platform/win32_util.h"

namespace cobbleden::platform {

namespace {

constexpr int kUniqueTries = 64;

// Windows keeps only a read-only flag of the permission bits: a mode
// without the owner's write bit makes a read-only file. Folders and files
// otherwise take the access rules of the folder they are created in.
int CrtMode(uint32_t mode) { return (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD; }

}  // namespace

Result<std::string> MakeUniqueDir(const std::string& dir, std::string_view prefix, uint32_t mode) {
  for (int i = 0; i < kUniqueTries; i++) {
    const std::string path = JoinPath(dir, std::string(prefix) + win32::RandomName(8));
    if (CreateDirectoryW(win32::WidePath(path).c_str(), nullptr)) return path;
    const DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS) return win32::Win32Error("mkdir", path, err);
  }
  return InternalError("mkdir " + JoinPath(dir, std::string(prefix) + "*") +
                       ": no unused name found");
}

Result<NewFile> NewFile::Create(const std::string& path, uint32_t mode) {
  TRY(CheckHostPath("open", path));
  // _O_EXCL is CREATE_NEW: an existing entry of that name, a link
  // included, makes this fail instead of being opened.
  const int fd = _wopen(win32::WidePath(path).c_str(),
                        _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, CrtMode(mode));
  if (fd < 0) return SysError("open", path, errno);
  return NewFile(path, fd);
}

Result<NewFile> NewFile::CreateUnique(const std::string& dir, std::string_view prefix,
                                      std::string_view suffix, uint32_t mode) {
  for (int i = 0; i < kUniqueTries; i++) {
    const std::string path =
        JoinPath(dir, std::string(prefix) + win32::RandomName(8) + std::string(suffix));
    Result<NewFile> file = Create(path, mode);
    if (file.ok() || errno != EEXIST) return file;
  }
  return InternalError("create " + JoinPath(dir, std::string(prefix) + "*" + std::string(suffix)) +
                       ": no unused name found");
}

NewFile::NewFile(NewFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) { other.fd_ = -1; }

NewFile::~NewFile() {
  if (fd_ >= 0) _close(fd_);
}

Status NewFile::Write(std::string_view data) {
  if (fd_ < 0) return InternalError("write " + path_ + ": file is closed");
  while (!data.empty()) {
    const unsigned chunk = data.size() > (1u << 30) ? (1u << 30) : unsigned(data.size());
    const int n = _write(fd_, data.data(), chunk);
    if (n < 0) return SysError("write", path_, errno);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Status::Ok();
}

Status NewFile::Close() {
  if (fd_ < 0) return Status::Ok();
  const int fd = fd_;
  fd_ = -1;
  if (_close(fd) != 0) return SysError("close", path_, errno);
  return Status::Ok();
}

}  // namespace cobbleden::platform
