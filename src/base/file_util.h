// File-system helpers with Go-style error texts ("open /x: no such file or
// directory") and the panel's durable write path: write a temporary sibling,
// fsync it, rename it over the target, fsync the folder. A failed write
// leaves the target byte-identical and removes the temporary file.
#ifndef COBBLEDEN_BASE_FILE_UTIL_H_
#define COBBLEDEN_BASE_FILE_UTIL_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"
#include "base/time_util.h"

namespace cobbleden {

// The host's path separator.
inline constexpr char kPathSeparator = '/';

// "op path: reason" for an errno value, with the reason in lower case.
Status SysError(std::string_view op, std::string_view path, int err,
                Code code = Code::kInternal);
// Lower-case strerror text ("no such file or directory").
std::string ErrnoText(int err);

// The host's calls end a path at its first NUL byte, so a path holding one
// would name another file ("a\0.txt" names "a"). Every function here that
// hands a path to the host first refuses such a path with kInvalid
// "<op> <path>: invalid argument" (the NUL shown as "\0"), never calling
// the host with a shortened path.
[[nodiscard]] Status CheckHostPath(std::string_view op, std::string_view path);

// Lexical cleaning like Go's filepath.Clean: one separator between
// elements, "." removed, ".." resolved against the preceding element,
// no trailing separator; "" becomes ".".
std::string CleanPath(std::string_view path);
// a joined with b, cleaned (b absolute is still appended, as Go's Join does).
std::string JoinPath(std::string_view a, std::string_view b);
// Rooted ("/x"); on Windows also a drive's ("C:/x", "C:\\x").
bool IsAbsPath(std::string_view path);
// Absolute and cleaned, relative to the working folder.
Result<std::string> AbsPath(std::string_view path);
// Last element of a path ("" gives ".", all separators give "/").
std::string BaseName(std::string_view path);
// Everything but the last element, cleaned.
std::string DirName(std::string_view path);
// Last path element of a name that may use either separator ("..\x\a.jar"
// gives "a.jar").
std::string LastElementAnySeparator(std::string_view name);

// Information about a path. `follow` chooses stat over lstat.
struct FileInfo {
  bool exists = false;
  bool is_dir = false;
  bool is_regular = false;
  bool is_symlink = false;
  uint64_t size = 0;
  uint32_t mode = 0;  // permission bits
  WallTime modified = kZeroTime;
  // Which file this is: the same pair for two paths means the same file or
  // folder. Both 0 where the host gives no identity (Windows).
  uint64_t device = 0;
  uint64_t inode = 0;
};
// Missing paths are not an error (exists false); other failures are.
Result<FileInfo> StatPath(const std::string& path, bool follow = true);

Result<std::string> ReadFile(const std::string& path);
// Fails with kInvalid "<what> is larger than N bytes" past max_bytes.
Result<std::string> ReadFileLimited(const std::string& path, uint64_t max_bytes);

// Creates path and missing parents with mode (before the process umask).
Status MakeDirs(const std::string& path, mode_t mode = 0755);
// Removes path and everything below it; a missing path is not an error.
Status RemoveAll(const std::string& path);
// Removes one file or empty folder; a missing path is not an error.
Status RemoveFile(const std::string& path);
Status RenamePath(const std::string& from, const std::string& to);
// Creates one folder with mode (before the umask); an existing entry fails.
Status MakeDir(const std::string& path, uint32_t mode);
// Sets the permission bits (on Windows only the owner's write bit, as the
// read-only flag of a file; folders are left as they are).
Status ChangeMode(const std::string& path, uint32_t mode);
// The path with every link resolved; the path must exist.
Result<std::string> RealPath(const std::string& path);
// The target of a symbolic link, as stored in it.
Result<std::string> ReadLink(const std::string& path);
Status FsyncDir(const std::string& dir);

// The durable write path. The temporary file is path + tmp_suffix.
Status WriteFileDurably(const std::string& path, std::string_view data, mode_t mode = 0644,
                        std::string_view tmp_suffix = ".tmp");

// Appends data to the end of a file, creating it with mode when missing,
// and waits until the data (and a new file's folder entry) is on disk. A
// link in the file's place is refused. A failure part-way may leave part
// of the data at the end: readers of such a file must cope with a cut last
// line.
Status AppendFileDurably(const std::string& path, std::string_view data, mode_t mode = 0600);

// Streams a file to disk through the durable path:
//   DurableFileWriter w(path, 0666, ".download");
//   TRY(w.Open()); TRY(w.Write(chunk)); ... TRY(w.Commit());
// Destroying an uncommitted writer removes the temporary file.
class DurableFileWriter {
 public:
  DurableFileWriter(std::string path, mode_t mode, std::string tmp_suffix);
  ~DurableFileWriter();
  DurableFileWriter(const DurableFileWriter&) = delete;
  DurableFileWriter& operator=(const DurableFileWriter&) = delete;

  Status Open();
  Status Write(std::string_view data);
  // fsync, close, rename over the target, fsync the folder.
  Status Commit();
  // Closes and removes the temporary file.
  void Abandon();

  const std::string& temp_path() const { return tmp_; }
  uint64_t bytes_written() const { return written_; }

 private:
  const std::string path_;
  const std::string tmp_;
  const mode_t mode_;
  int fd_ = -1;
  uint64_t written_ = 0;
  bool committed_ = false;
};

// A fresh private folder under the system's temporary folder (tests, staging).
Result<std::string> MakeTempDir(std::string_view prefix);

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_FILE_UTIL_H_
