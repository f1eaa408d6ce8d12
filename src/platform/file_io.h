// Files by descriptor, for code that streams large files (archives,
// extracted entries, uploads) and needs positioned reads and writes and an
// explicit flush to disk. Paths are UTF-8; errors read "op path: reason".
#ifndef COBBLEDEN_PLATFORM_FILE_IO_H_
#define COBBLEDEN_PLATFORM_FILE_IO_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"

namespace cobbleden::platform {

// Whether files keep POSIX permission bits. Windows keeps only a read-only
// flag: a file's mode reads 0666 or 0444, a folder's 0777.
extern const bool kPermissionBits;

enum class OpenMode {
  kRead,             // an existing file, for reading
  kReadNoFollow,     // the same, but a link in its place is refused
  kCreateTruncate,   // created or emptied, for writing
  kCreateExclusive,  // created new (an existing entry, a link included, fails)
};

// A descriptor that no child process inherits. `perm` applies to created
// files (less the process umask; on Windows only the owner's write bit
// counts, as the read-only flag).
[[nodiscard]] Result<int> OpenFile(const std::string& path, OpenMode mode, uint32_t perm = 0666);
// Up to n bytes at the current position; 0 at the end.
[[nodiscard]] Result<size_t> ReadSome(int fd, const std::string& path, char* buf, size_t n);
// Up to n bytes at offset, without moving the position; 0 at the end.
[[nodiscard]] Result<size_t> ReadAt(int fd, const std::string& path, char* buf, size_t n,
                                    uint64_t offset);
[[nodiscard]] Status WriteAll(int fd, const std::string& path, std::string_view data);
[[nodiscard]] Status WriteAt(int fd, const std::string& path, std::string_view data, uint64_t offset);
// Sets the file's modification time (a nicety: callers may ignore errors).
[[nodiscard]] Status SetModifiedTime(int fd, const std::string& path, int64_t unix_nanos);
// Flushes the file's data to stable storage.
[[nodiscard]] Status SyncFile(int fd, const std::string& path);
// Closes the descriptor; a failed close (a lost write) is an error.
[[nodiscard]] Status CloseFile(int fd, const std::string& path);

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_FILE_IO_H_
