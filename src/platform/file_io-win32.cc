/*
 * Keeps files as C runtime descriptors while positioned, flushing and timestamp work goes to the
 * Win32 handle underneath. OpenFile checks the path and makes the descriptor; the calls that take
 * a descriptor use their path only for error text; CloseFile ends both descriptor and handle.
 * Runtime calls report through errno and Win32 calls through GetLastError, so a failure must be
 * read from the source that belongs to the call.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "base/file_util.h"
#include "platform/win32_util.h"

namespace cobbleden::platform {

const bool kPermissionBits = false;

namespace {

// The descriptor keeps ownership of this handle, so it must never go to CloseHandle.
HANDLE Os(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// _read and _write return an int count, so one request must stay below 2 GiB; larger buffers are
// handled in pieces.
constexpr DWORD kMaxChunk = 1u << 30;

}  // namespace

// Opens without following a final link: a symbolic link or junction in
// the file's place is refused.
Result<int> OpenNoFollow(const std::string& path) {
  // The reparse flag opens a link itself, not its target, so the attributes checked below belong
  // to the very object the descriptor will read.
  HANDLE h = CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win32::Win32Error("open", path, GetLastError());
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(h);
    return InternalError("open " + path + ": too many levels of symbolic links");
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    // The handle passes to the descriptor only on success, so a failure has to close it here.
    CloseHandle(h);
    return SysError("open", path, errno);
  }
  return fd;
}

Result<int> OpenFile(const std::string& path, OpenMode mode, uint32_t perm) {
  TRY(CheckHostPath("open", path));
  int flags = _O_BINARY | _O_NOINHERIT;
  switch (mode) {
    case OpenMode::kRead:
      flags |= _O_RDONLY;
      break;
    case OpenMode::kReadNoFollow:
      return OpenNoFollow(path);
    case OpenMode::kCreateTruncate:
      flags |= _O_WRONLY | _O_CREAT | _O_TRUNC;
      break;
    case OpenMode::kCreateExclusive:
      flags |= _O_WRONLY | _O_CREAT | _O_EXCL;
      break;
  }
  // Only the owner's write bit of perm counts: 0666 creates a writable file, 0444 a read-only one.
  const int fd = _wopen(win32::WidePath(path).c_str(), flags, (perm & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD);
  if (fd < 0) return SysError("open", path, errno, errno == ENOENT ? Code::kNotFound : Code::kInternal);
  return fd;
}

Result<size_t> ReadSome(int fd, const std::string& path, char* buf, size_t n) {
  const int got = _read(fd, buf, unsigned(n > kMaxChunk ? kMaxChunk : n));
  if (got < 0) return SysError("read", path, errno);
  return size_t(got);
}

Result<size_t> ReadAt(int fd, const std::string& path, char* buf, size_t n, uint64_t offset) {
  OVERLAPPED ov{};
  // An offset of 0x140000000 (5 GiB) splits into Offset 0x40000000 and OffsetHigh 1.
  ov.Offset = DWORD(offset & 0xffffffff);
  ov.OffsetHigh = DWORD(offset >> 32);
  DWORD got = 0;
  if (!::ReadFile(Os(fd), buf, DWORD(n > kMaxChunk ? kMaxChunk : n), &got, &ov)) {
    const DWORD err = GetLastError();
    // A positioned read at or past the end fails with this code instead of returning zero bytes.
    if (err == ERROR_HANDLE_EOF) return size_t(0);
    return win32::Win32Error("read", path, err);
  }
  return size_t(got);
}

Status WriteAll(int fd, const std::string& path, std::string_view data) {
  while (!data.empty()) {
    const int n = _write(fd, data.data(), unsigned(data.size() > kMaxChunk ? kMaxChunk : data.size()));
    if (n < 0) return SysError("write", path, errno);
    data.remove_prefix(size_t(n));
  }
  return Status::Ok();
}

Status WriteAt(int fd, const std::string& path, std::string_view data, uint64_t offset) {
  while (!data.empty()) {
    OVERLAPPED ov{};
    ov.Offset = DWORD(offset & 0xffffffff);
    ov.OffsetHigh = DWORD(offset >> 32);
    DWORD n = 0;
    if (!::WriteFile(Os(fd), data.data(), DWORD(data.size() > kMaxChunk ? kMaxChunk : data.size()), &n,
                     &ov)) {
      return win32::Win32Error("write", path, GetLastError());
    }
    // Data and offset must advance together, or the next pass would write the rest in the wrong
    // place.
    data.remove_prefix(n);
    offset += n;
  }
  return Status::Ok();
}

Status SetModifiedTime(int fd, const std::string& path, int64_t unix_nanos) {
  // 100 ns steps since 1601-01-01.
  const int64_t ticks = unix_nanos / 100 + 116444736000000000LL;
  if (ticks < 0) return InvalidError("chtimes " + path + ": time out of range");
  FILETIME t;
  t.dwLowDateTime = DWORD(uint64_t(ticks) & 0xffffffff);
  t.dwHighDateTime = DWORD(uint64_t(ticks) >> 32);
  // The null arguments leave the creation and access times as they are.
  if (!SetFileTime(Os(fd), nullptr, nullptr, &t)) return win32::Win32Error("chtimes", path, GetLastError());
  return Status::Ok();
}

Status SyncFile(int fd, const std::string& path) {
  if (!FlushFileBuffers(Os(fd))) return win32::Win32Error("sync", path, GetLastError());
  return Status::Ok();
}

Status CloseFile(int fd, const std::string& path) {
  if (_close(fd) != 0) return SysError("close", path, errno);
  return Status::Ok();
}

}  // namespace cobbleden::platform
