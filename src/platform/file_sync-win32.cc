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
    HANDLE h = CreateFileW(win32::WidePath(child).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win32::Win32Error("open", child, GetLastError());
    const BOOL ok = FlushFileBuffers(h);
    const DWORD err = GetLastError();
    CloseHandle(h);
    if (!ok) return win32::Win32Error("sync", child, err);
  }
  return Status::Ok();
}

}  // namespace

// Flushing a whole volume needs an administrator on Windows, so each file
// below the folder is flushed instead.
Status SyncFileSystemOf(const std::string& path) { return FlushTree(path, 0); }

}  // namespace cobbleden::platform
