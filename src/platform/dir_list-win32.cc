// The Windows listing of base/dir_list.h.
#include "base/dir_list.h"

#include <windows.h>

#include <algorithm>

#include "base/file_util.h"
#include "platform/win32_util.h"

namespace cobbleden {

// Lists everything matching "folder\*", dropping "." and "..", and sorts by the UTF-8 name so the
// order doesn't depend on the file system.
Result<std::vector<DirEntry>> ListDir(const std::string& path) {
  TRY(CheckHostPath("open", path));
  std::wstring pattern = platform::win32::WidePath(path);
  // A drive root already ends in a backslash, so none is added there.
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  // The basic info level skips the short 8.3 names, which aren't used here, and large fetch asks
  // for bigger batches per query.
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // An empty drive root has no entries at all.
    if (err == ERROR_FILE_NOT_FOUND) return std::vector<DirEntry>{};
    return platform::win32::Win32Error("open", path, err);
  }
  std::vector<DirEntry> out;
  // The opening call has already filled data with the first entry, so it is handled before asking
  // for the next.
  do {
    std::string name = platform::win32::Narrow(data.cFileName);
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = std::move(name);
    // Symbolic links and junctions are links here: neither is followed.
    entry.is_symlink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                       (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                        data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
    entry.is_dir = !entry.is_symlink && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    out.push_back(std::move(entry));
  } while (FindNextFileW(h, &data));
  // Read before FindClose can change it. Anything but the normal end of the listing discards the
  // partial result.
  const DWORD err = GetLastError();
  FindClose(h);
  if (err != ERROR_NO_MORE_FILES) return platform::win32::Win32Error("readdirent", path, err);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace cobbleden
