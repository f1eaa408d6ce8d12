// The host-dependent half of base/file_util.h on Windows: wide calls with
// UTF-16 paths, durable writes with FlushFileBuffers and a write-through
// rename, and brief retries where another program holds a file open.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "base/dir_list.h"
#include "base/file_util.h"
#include "base/strings.h"
#include "base/write_fault.h"
#include "platform/win32_util.h"

namespace cobbleden {

namespace {

using platform::win32::IsSharingViolation;
using platform::win32::Narrow;
using platform::win32::Win32Error;
using platform::win32::WidePath;

// A file that a virus scanner, the search indexer or a backup program has
// open for a moment cannot be renamed or deleted; such a hold is waited
// out for about a second, longer holds fail cleanly.
constexpr int kSharingRetries = 20;
// Twenty pauses of 50 ms make up the second: a lasting hold costs 21 attempts.
constexpr auto kSharingPause = std::chrono::milliseconds(50);

// fn must make its Win32 call last, since GetLastError is read right after it. Only errors that
// IsSharingViolation accepts are tried again. A success after a retry leaves the earlier code in
// err, so callers must go by the returned bool first.
template <typename Fn>
bool WithRetry(Fn fn, DWORD* err) {
  for (int i = 0;; i++) {
    if (fn()) return true;
    *err = GetLastError();
    if (!IsSharingViolation(*err) || i >= kSharingRetries) return false;
    std::this_thread::sleep_for(kSharingPause);
  }
}

WallTime FromFiletime(const FILETIME& t) {
  // 100 ns steps since 1601-01-01.
  const int64_t ticks = int64_t((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  // For 116444736010000000 the difference is 10000000 steps, which is 1 second and no remainder; a
  // remainder of 5 steps would become 500 ns.
  const int64_t unix_ticks = ticks - 116444736000000000LL;
  return FromTimespec(long(unix_ticks / 10000000), long(unix_ticks % 10000000) * 100);
}

// "C:/x" passes, but "C:x" does not: Windows takes it relative to the current folder of that
// drive.
bool IsDriveAbs(std::string_view p) {
  return p.size() >= 3 && p[1] == ':' && (p[2] == '/' || p[2] == '\\');
}

std::string ForwardSlashes(std::string s) {
  for (char& c : s) c = c == '\\' ? '/' : c;
  return s;
}

}  // namespace

// A leading slash or backslash is enough without a drive, which also covers "//server/share".
bool IsAbsPath(std::string_view path) {
  return IsDriveAbs(path) || (!path.empty() && (path[0] == '/' || path[0] == '\\'));
}

Result<std::string> AbsPath(std::string_view path) {
  if (IsAbsPath(path)) return CleanPath(ForwardSlashes(std::string(path)));
  // Without a buffer the call returns the size needed, final NUL included, while the second call
  // returns the length without it. So got >= n means that the current folder changed to one with a
  // longer path in between.
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring cwd(n, L'\0');
  const DWORD got = GetCurrentDirectoryW(n, cwd.data());
  if (got == 0 || got >= n) return Win32Error("getwd", "", GetLastError());
  cwd.resize(got);
  return JoinPath(ForwardSlashes(Narrow(cwd)), ForwardSlashes(std::string(path)));
}

Result<FileInfo> StatPath(const std::string& path, bool follow) {
  TRY(CheckHostPath(follow ? "stat" : "lstat", path));
  FileInfo info;
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all, and the reparse flag opens a
  // link itself for the lstat case. Asking for attributes alone also works on files that another
  // program holds open without sharing.
  HANDLE h = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // These codes are taken to mean that nothing is there, including a name Windows cannot hold
    // and a server that is not found; the caller gets a success with exists not set.
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME ||
        err == ERROR_BAD_NETPATH) {
      return info;
    }
    return Win32Error(follow ? "stat" : "lstat", path, err);
  }
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const bool ok = GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) &&
                  GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) &&
                  GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag);
  // Saved before CloseHandle, which may change the last error.
  const DWORD err = GetLastError();
  CloseHandle(h);
  if (!ok) return Win32Error(follow ? "stat" : "lstat", path, err);
  info.exists = true;
  // Only symbolic links and mount points (junctions) count as links. A file or folder with another
  // kind of reparse tag is reported as an ordinary one.
  info.is_symlink = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                    (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK ||
                     tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
  // A link to a folder carries the directory attribute too, so the link test has to come first;
  // otherwise RemoveAll would list the target and delete what is in it.
  info.is_dir = !info.is_symlink && (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  info.is_regular = !info.is_symlink && !info.is_dir;
  info.size = info.is_regular ? uint64_t(standard.EndOfFile.QuadPart) : 0;
  // Windows keeps a read-only flag, not permission bits.
  info.mode = info.is_dir ? 0777 : (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  FILETIME written;
  written.dwLowDateTime = DWORD(basic.LastWriteTime.QuadPart & 0xffffffff);
  written.dwHighDateTime = DWORD(uint64_t(basic.LastWriteTime.QuadPart) >> 32);
  info.modified = FromFiletime(written);
  return info;
}

Result<std::string> ReadFile(const std::string& path) { return ReadFileLimited(path, UINT64_MAX); }

Result<std::string> ReadFileLimited(const std::string& path, uint64_t max_bytes) {
  TRY(CheckHostPath("open", path));
  // _O_BINARY keeps the bytes as stored: in text mode the runtime would turn CR LF into LF and
  // stop at a Ctrl-Z.
  const int fd = _wopen(WidePath(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return SysError("open", path, errno, errno == ENOENT ? Code::kNotFound : Code::kInternal);
  std::string out;
  std::vector<char> buf(65536);
  while (true) {
    const int n = _read(fd, buf.data(), unsigned(buf.size()));
    if (n < 0) {
      const int err = errno;
      _close(fd);
      return SysError("read", path, err);
    }
    if (n == 0) break;
    out.append(buf.data(), size_t(n));
    // The limit is tested after each block of up to 64 KiB, so a file that grows while being read
    // is caught as well.
    if (out.size() > max_bytes) {
      _close(fd);
      return InvalidError(StrFormat("%s is larger than %llu bytes", path.c_str(),
                                    static_cast<unsigned long long>(max_bytes)));
    }
  }
  _close(fd);
  return out;
}

// The mode is only handed down the recursion: with null security attributes a new folder takes its
// access rights from its parent.
Status MakeDirs(const std::string& path, mode_t mode) {
  TRY(CheckHostPath("mkdir", path));
  const std::string p = CleanPath(path);
  const DWORD attrs = GetFileAttributesW(WidePath(p).c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return Status::Ok();
    return Win32Error("mkdir", p, ERROR_DIRECTORY);
  }
  const std::string parent = DirName(p);
  // A drive root ("C:") always exists.
  const bool root = parent == p || parent == "." || parent == "/" ||
                    (parent.size() == 2 && parent[1] == ':');
  // For "C:/a/b" with neither folder present, the recursion climbs to "C:/a", whose parent "C:"
  // ends it, and then creates a and b in turn.
  if (!root) TRY(MakeDirs(parent, mode));
  if (!CreateDirectoryW(WidePath(p).c_str(), nullptr)) {
    const DWORD err = GetLastError();
    // Another program may have created the folder since the attributes were read.
    if (err != ERROR_ALREADY_EXISTS) return Win32Error("mkdir", p, err);
  }
  return Status::Ok();
}

// Takes a file, a link or an empty folder. An entry already gone is a success, whether it was
// missing at the first look or vanished while the deletion was being retried.
Status RemoveFile(const std::string& path) {
  TRY(CheckHostPath("remove", path));
  const std::wstring w = WidePath(path);
  const DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return Status::Ok();
    return Win32Error("remove", path, err);
  }
  DWORD err = 0;
  bool ok;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
    // A folder, or a link to one (which goes without what it points to).
    ok = WithRetry([&] { return RemoveDirectoryW(w.c_str()) != 0; }, &err);
  } else {
    // DeleteFileW refuses a read-only file, so the flag has to go first.
    if (attrs & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(w.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
    ok = WithRetry([&] { return DeleteFileW(w.c_str()) != 0; }, &err);
  }
  if (!ok && err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) {
    return Win32Error("remove", path, err);
  }
  return Status::Ok();
}

// Children go before their folder, since RemoveDirectoryW takes only empty ones. StatPath without
// following never reports a link as a folder, so a link skips the listing and RemoveFile takes
// away just the link.
Status RemoveAll(const std::string& path) {
  TRY(CheckHostPath("remove", path));
  ASSIGN_OR_RETURN(FileInfo info, StatPath(path, false));
  if (!info.exists) return Status::Ok();
  if (info.is_dir) {
    ASSIGN_OR_RETURN(std::vector<DirEntry> entries, ListDir(path));
    for (const DirEntry& e : entries) TRY(RemoveAll(JoinPath(path, e.name)));
  }
  return RemoveFile(path);
}

Status RenamePath(const std::string& from, const std::string& to) {
  TRY(CheckHostPath("rename", from));
  TRY(CheckHostPath("rename " + from, to));
  const std::wstring f = WidePath(from), t = WidePath(to);
  DWORD err = 0;
  // The write-through flag holds the call back until the move is on disk, which
  // DurableFileWriter::Commit relies on, as FsyncDir does nothing here. MOVEFILE_COPY_ALLOWED is
  // not given, so moving a file to another volume fails instead of becoming a copy.
  if (!WithRetry([&] { return MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0; },
                 &err)) {
    return Win32Error("rename " + from, to, err);
  }
  return Status::Ok();
}

Status MakeDir(const std::string& path, uint32_t mode) {
  TRY(CheckHostPath("mkdir", path));
  // Unlike in MakeDirs, an existing folder is an error here.
  if (!CreateDirectoryW(WidePath(path).c_str(), nullptr)) return Win32Error("mkdir", path, GetLastError());
  return Status::Ok();
}

Status ChangeMode(const std::string& path, uint32_t mode) {
  const std::wstring w = WidePath(path);
  const DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return Win32Error("chmod", path, GetLastError());
  // On a folder the flag means something else (a customised folder).
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return Status::Ok();
  // The owner's write bit decides: 0644 clears the read-only flag and 0444 sets it, while the
  // other attributes stay as they were.
  const DWORD want = (mode & 0200) ? (attrs & ~DWORD(FILE_ATTRIBUTE_READONLY)) : (attrs | FILE_ATTRIBUTE_READONLY);
  if (want != attrs && !SetFileAttributesW(w.c_str(), want)) return Win32Error("chmod", path, GetLastError());
  return Status::Ok();
}

Result<std::string> RealPath(const std::string& path) {
  TRY(CheckHostPath("realpath", path));
  // Without the reparse flag Windows follows the links while opening, and the handle then gives
  // the final path. The target must therefore exist.
  HANDLE h = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Win32Error("realpath", path, GetLastError());
  std::wstring buf(32768, L'\0');
  // On success n leaves out the final NUL; a value at or above the buffer size means that the path
  // did not fit.
  const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), DWORD(buf.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  const DWORD err = GetLastError();
  CloseHandle(h);
  if (n == 0 || n >= buf.size()) return Win32Error("realpath", path, err);
  buf.resize(n);
  // "\\?\C:\x" gives "C:/x"; "\\?\UNC\server\share" gives "//server/share".
  if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    // The eight characters of the UNC prefix give way to two backslashes, which ForwardSlashes
    // then turns into "//".
    buf.replace(0, 8, L"\\\\");
  } else if (buf.rfind(L"\\\\?\\", 0) == 0) {
    buf.erase(0, 4);
  }
  return CleanPath(ForwardSlashes(Narrow(buf)));
}

Result<std::string> ReadLink(const std::string& path) {
  // The panel only needs where a link leads; the final path of the link's
  // target serves (Windows keeps the stored text in a reparse buffer).
  ASSIGN_OR_RETURN(FileInfo info, StatPath(path, false));
  if (!info.exists) return Win32Error("readlink", path, ERROR_FILE_NOT_FOUND);
  if (!info.is_symlink) return InvalidError("readlink " + path + ": not a link");
  // The result is an absolute path at the end of a chain of links, not the next step of it; a link
  // whose target is missing fails.
  return RealPath(path);
}

// NTFS journals folder changes, and renames here are write-through, so a
// folder needs no flush of its own (nor can an ordinary user flush one).
Status FsyncDir(const std::string& dir) { return Status::Ok(); }

Status AppendFileDurably(const std::string& path, std::string_view data, mode_t mode) {
  TRY(CheckHostPath("open", path));
  // One open is enough, since no folder sync depends on whether the file is new. _O_APPEND moves
  // to the end of the file before each write.
  const int fd = _wopen(WidePath(path).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                        (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD);
  if (fd < 0) return SysError("open", path, errno);
  Status result = Status::Ok();
  while (!data.empty() && result.ok()) {
    // _write returns an int, so a piece is kept to 1 GiB; 3 GiB of data needs at least three
    // passes.
    const unsigned chunk = data.size() > (1u << 30) ? (1u << 30) : unsigned(data.size());
    const int n = _write(fd, data.data(), chunk);
    if (n < 0) {
      result = SysError("write", path, errno);
      break;
    }
    data.remove_prefix(size_t(n));
  }
  // The flush has to come before _close, which takes the handle away along with the descriptor.
  if (result.ok() && !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd)))) {
    result = Win32Error("sync", path, GetLastError());
  }
  _close(fd);
  return result;
}

// tmp_ is built from path_, so path_ must be declared first in the class. With a plain suffix both
// files share a folder, and the final rename stays on one volume.
DurableFileWriter::DurableFileWriter(std::string path, mode_t mode, std::string tmp_suffix)
    : path_(std::move(path)), tmp_(path_ + tmp_suffix), mode_(mode) {}

// A writer that goes out of scope without a successful Commit gives up its temporary file, so
// callers can return early on any error.
DurableFileWriter::~DurableFileWriter() {
  if (!committed_) Abandon();
}

namespace {

// A missing path or a failed query counts as no folder.
bool IsFolder(const std::string& path) {
  const DWORD attrs = GetFileAttributesW(WidePath(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

Status DurableFileWriter::Open() {
  TRY(CheckHostPath("open", tmp_));
  // A temporary file left by an interrupted write is replaced, never reused;
  // anything else in its place (a folder) is left alone and the write fails.
  if (IsFolder(tmp_)) return SysError("remove", tmp_, EISDIR);
  // RemoveFile would delete an empty folder too, which is why folders are turned away above.
  TRY(RemoveFile(tmp_));
  // _O_EXCL makes the open fail if the name has been taken again since the removal. A mode without
  // the write bit still leaves this descriptor writable; the read-only flag concerns later opens.
  fd_ = _wopen(WidePath(tmp_).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
               (mode_ & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD);
  if (fd_ < 0) return SysError("open", tmp_, errno);
  return Status::Ok();
}

Status DurableFileWriter::Write(std::string_view data) {
  if (fd_ < 0) return InternalError("write " + tmp_ + ": file is not open");
  // The injected error is chosen by the final path, and an empty write passes even when one is
  // set.
  if (int err = InjectedDurableWriteError(path_); err != 0 && !data.empty()) return SysError("write", tmp_, err);
  while (!data.empty()) {
    const unsigned chunk = data.size() > (1u << 30) ? (1u << 30) : unsigned(data.size());
    const int n = _write(fd_, data.data(), chunk);
    if (n < 0) return SysError("write", tmp_, errno);
    data.remove_prefix(size_t(n));
    written_ += uint64_t(n);
  }
  return Status::Ok();
}

// Flushing first keeps the rename from exposing data that is not yet on disk. Closing must come
// before the rename as well, because the runtime opens files without delete sharing and Windows
// refuses to move such a file while it is open.
Status DurableFileWriter::Commit() {
  if (fd_ < 0) return InternalError("write " + tmp_ + ": file is not open");
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd_)))) {
    return Win32Error("sync", tmp_, GetLastError());
  }
  const int rc = _close(fd_);
  // Cleared even if the close failed, so that Abandon does not close the descriptor a second time.
  fd_ = -1;
  if (rc != 0) return SysError("close", tmp_, errno);
  TRY(RenamePath(tmp_, path_));
  committed_ = true;
  return Status::Ok();
}

// The descriptor is closed first because the open file could not be deleted. After a commit only
// this part can apply, as the temporary name no longer belongs to the writer.
void DurableFileWriter::Abandon() {
  if (fd_ >= 0) {
    _close(fd_);
    fd_ = -1;
  }
  // A folder under the temporary name was not made by this writer, since Open refuses one, so it
  // stays.
  if (!committed_ && !IsFolder(tmp_)) RemoveFile(tmp_).IgnoreError();
}

Result<std::string> MakeTempDir(std::string_view prefix) {
  wchar_t buf[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  // n is the length without the NUL on success, but the size needed when the buffer is too small.
  if (n == 0 || n > MAX_PATH) return Win32Error("mkdtemp", "", GetLastError());
  const std::string base = ForwardSlashes(Narrow(std::wstring_view(buf, n)));
  // CreateDirectoryW fails on a name that is taken, so creating the folder is also the test that
  // the name is free. A clash tries another random name, 64 in all; another error, such as a
  // missing parent folder, ends the search at once.
  for (int i = 0; i < 64; i++) {
    const std::string path = JoinPath(base, std::string(prefix) + platform::win32::RandomName(10));
    if (CreateDirectoryW(WidePath(path).c_str(), nullptr)) return path;
    const DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS) return Win32Error("mkdtemp", path, err);
  }
  return InternalError("mkdtemp " + base + ": no unused name found");
}

}  // namespace cobbleden
