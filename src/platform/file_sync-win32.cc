#include "platform/file_sync.h"

#include <windows.h>

#include "base/dir_list.h"
#include "base/file_util.h"
#include "platform/win32_util.h"

namespace cobbleden::platform {

void StartWriteback(int fd, uint64_t offset, uint64_t length) {
  // Windows has no call to start writing a range early; the data is
  // flushed when the file is made durable.
}

namespace {

Status FlushTree(const std::string& path, int depth) {
  ASSIGN_OR_RETURN(std::vector<DirEntry> entries, ListDir(path));
  for (const DirEntry& e : entries) {
    const std::string child = JoinPath(path, e.name);
    if (e.is_symlink) continue;
    if (e.is_dir) {
      if (depth < 256) TRY(FlushTree(child, depth + 1));
      continue;
    }
    const std::wstring w = win32::WidePath(child);
    // A read-only file cannot be opened for writing, which flushing needs:
    // its flag is lifted for the flush and put back.
    const DWORD attrs = GetFileAttributesW(w.c_str());
    const bool read_only = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY);
    if (read_only) SetFileAttributesW(w.c_str(), attrs & ~DWORD(FILE_ATTRIBUTE_READONLY));
    HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const DWORD open_err = GetLastError();
    BOOL ok = FALSE;
    DWORD err = open_err;
    if (h != INVALID_HANDLE_VALUE) {
      ok = FlushFileBuffers(h);
      err = GetLastError();
      CloseHandle(h);
    }
    if (read_only) SetFileAttributesW(w.c_str(), attrs);
    if (h == INVALID_HANDLE_VALUE) return win32::Win32Error("open", child, open_err);
    if (!ok) return win32::Win32Error("sync", child, err);
  }
  return Status::Ok();
}

}  // namespace

// Flushing a whole volume needs an administrator on Windows, so each file
// below the folder is flushed instead.
Status SyncFileSystemOf(const std::string& path) { return FlushTree(path, 0); }

}  // namespace cobbleden::platform
