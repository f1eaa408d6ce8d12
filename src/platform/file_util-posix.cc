// The host-dependent half of base/file_util.h on POSIX hosts.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/dir_list.h"
#include "base/file_util.h"
#include "base/folder_walk.h"
#include "base/strings.h"
#include "base/write_fault.h"

namespace cobbleden {

bool IsAbsPath(std::string_view path) { return !path.empty() && path[0] == '/'; }

// A relative path is joined to the working directory of the moment, so a later chdir does not
// change the result.
Result<std::string> AbsPath(std::string_view path) {
  if (IsAbsPath(path)) return CleanPath(path);
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return SysError("getwd", "", errno);
  return JoinPath(buf, path);
}

// A missing path is a success with exists not set, so callers must test that field before using
// the others. With follow, a link whose target is gone counts as missing; without it, the link
// itself is reported.
Result<FileInfo> StatPath(const std::string& path, bool follow) {
  TRY(CheckHostPath(follow ? "stat" : "lstat", path));
  struct stat st {};
  int rc = follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  FileInfo info;
  if (rc != 0) {
    // ENOTDIR means a parent is no folder: for "a/b" where "a" is a file, nothing can exist at
    // "b".
    if (errno == ENOENT || errno == ENOTDIR) return info;
    return SysError(follow ? "stat" : "lstat", path, errno);
  }
  info.exists = true;
  info.is_dir = S_ISDIR(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  info.is_symlink = S_ISLNK(st.st_mode);
  info.size = uint64_t(st.st_size);
  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
  info.mode = st.st_mode & 07777;
  info.modified = FromTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  info.device = uint64_t(st.st_dev);
  info.inode = uint64_t(st.st_ino);
  return info;
}

Result<std::string> ReadFile(const std::string& path) {
  return ReadFileLimited(path, UINT64_MAX);
}

Result<std::string> ReadFileLimited(const std::string& path, uint64_t max_bytes) {
  TRY(CheckHostPath("open", path));
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SysError("open", path, errno, errno == ENOENT ? Code::kNotFound : Code::kInternal);
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      return SysError("read", path, err);
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
    // Checked after each block, so memory use can pass the limit by up to 64 KiB before the read
    // is given up. A file of exactly max_bytes is accepted.
    if (out.size() > max_bytes) {
      close(fd);
      return InvalidError(StrFormat("%s is larger than %llu bytes", path.c_str(),
                                    static_cast<unsigned long long>(max_bytes)));
    }
  }
  close(fd);
  return out;
}

// Works upwards by recursion: for "/a/b/c" with only "/a" present it calls itself for "/a/b" and
// then "/a", which ends the climb, and creates b and c on the way back. Folders that exist keep
// their mode.
Status MakeDirs(const std::string& path, mode_t mode) {
  TRY(CheckHostPath("mkdir", path));
  std::string p = CleanPath(path);
  struct stat st {};
  if (stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Status::Ok();
    return SysError("mkdir", p, ENOTDIR);
  }
  std::string parent = DirName(p);
  if (parent != p && parent != "." && parent != "/") TRY(MakeDirs(parent, mode));
  // Another process may have created the folder since the stat, so EEXIST is no failure.
  if (mkdir(p.c_str(), mode) != 0 && errno != EEXIST) return SysError("mkdir", p, errno);
  return Status::Ok();
}

namespace {

// Deletes depth first, since rmdir takes only empty folders. lstat keeps links from being
// followed: the link is unlinked and its target stays. ENOENT from lstat, rmdir or unlink counts
// as done, because the entry is gone either way.
Status RemoveTree(const std::string& path, FolderWalkGuard& guard, int depth) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Status::Ok();
    return SysError("lstat", path, errno);
  }
  if (S_ISDIR(st.st_mode)) {
    // The guard is asked before the folder is listed; its error stops the walk, and what was
    // deleted up to then stays deleted.
    TRY(guard.Enter(path, depth));
    ASSIGN_OR_RETURN(std::vector<DirEntry> entries, ListDir(path));
    for (const DirEntry& e : entries) TRY(RemoveTree(path + "/" + e.name, guard, depth + 1));
    if (rmdir(path.c_str()) != 0 && errno != ENOENT) return SysError("remove", path, errno);
    return Status::Ok();
  }
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return SysError("remove", path, errno);
  return Status::Ok();
}

}  // namespace

Status RemoveAll(const std::string& path) {
  TRY(CheckHostPath("remove", path));
  FolderWalkGuard guard;
  return RemoveTree(path, guard, 0);
}

Status RemoveFile(const std::string& path) {
  TRY(CheckHostPath("remove", path));
  if (remove(path.c_str()) != 0 && errno != ENOENT) return SysError("remove", path, errno);
  return Status::Ok();
}

Status RenamePath(const std::string& from, const std::string& to) {
  TRY(CheckHostPath("rename", from));
  TRY(CheckHostPath("rename " + from, to));
  if (rename(from.c_str(), to.c_str()) != 0) return SysError("rename " + from, to, errno);
  return Status::Ok();
}

Status MakeDir(const std::string& path, uint32_t mode) {
  TRY(CheckHostPath("mkdir", path));
  // Unlike in MakeDirs, an existing entry is an error, so success means that this call made the
  // folder.
  if (mkdir(path.c_str(), mode_t(mode)) != 0) return SysError("mkdir", path, errno);
  return Status::Ok();
}

Status ChangeMode(const std::string& path, uint32_t mode) {
  TRY(CheckHostPath("chmod", path));
  if (chmod(path.c_str(), mode_t(mode)) != 0) return SysError("chmod", path, errno);
  return Status::Ok();
}

Result<std::string> RealPath(const std::string& path) {
  TRY(CheckHostPath("realpath", path));
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) {
    return SysError("realpath", path, errno, errno == ENOENT ? Code::kNotFound : Code::kInternal);
  }
  return std::string(buf);
}

Result<std::string> ReadLink(const std::string& path) {
  TRY(CheckHostPath("readlink", path));
  char buf[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  if (n < 0) return SysError("readlink", path, errno);
  // readlink writes no final NUL, so the length has to come from n.
  return std::string(buf, size_t(n));
}

// A file's name lives in its folder, so a new or renamed file can lose its name in a crash unless
// the folder is synced too.
Status FsyncDir(const std::string& dir) {
  TRY(CheckHostPath("open", dir));
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return SysError("open", dir, errno);
  int rc = fsync(fd);
  int err = errno;
  close(fd);
  if (rc != 0) return SysError("sync", dir, err);
  return Status::Ok();
}

Status AppendFileDurably(const std::string& path, std::string_view data, mode_t mode) {
  TRY(CheckHostPath("open", path));
  bool created = false;
  // The first open goes without O_CREAT to learn whether the file is new, because only a new name
  // needs the folder sync at the end. O_NOFOLLOW refuses a link at the path in both opens.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
    created = fd >= 0;
  }
  if (fd < 0) return SysError("open", path, errno);
  Status result = Status::Ok();
  while (!data.empty() && result.ok()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno != EINTR) result = SysError("write", path, errno);
      continue;
    }
    data.remove_prefix(size_t(n));
  }
  if (result.ok() && fdatasync(fd) != 0) result = SysError("sync", path, errno);
  close(fd);
  if (result.ok() && created) result = FsyncDir(DirName(path));
  return result;
}

// tmp_ is built from path_, so path_ must be declared first in the class. A plain suffix keeps the
// temporary file in the target's folder, and so on one file system, where rename can replace the
// target in one step.
DurableFileWriter::DurableFileWriter(std::string path, mode_t mode, std::string tmp_suffix)
    : path_(std::move(path)), tmp_(path_ + tmp_suffix), mode_(mode) {}

DurableFileWriter::~DurableFileWriter() {
  if (!committed_) Abandon();
}

Status DurableFileWriter::Open() {
  TRY(CheckHostPath("open", tmp_));
  // A temporary file left by an interrupted write is replaced, never reused:
  // reusing it would keep its old permission bits (or follow a link put in
  // its place) instead of creating the file with mode_.
  if (unlink(tmp_.c_str()) != 0 && errno != ENOENT) return SysError("remove", tmp_, errno);
  // O_EXCL makes the open fail if anything, a link included, has taken the name again since the
  // unlink.
  fd_ = open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_);
  if (fd_ < 0) return SysError("open", tmp_, errno);
  return Status::Ok();
}

Status DurableFileWriter::Write(std::string_view data) {
  if (fd_ < 0) return InternalError("write " + tmp_ + ": file is not open");
  // The injected error is looked up by the final path but reported for the temporary one; an empty
  // write never fails this way.
  if (int err = InjectedDurableWriteError(path_); err != 0 && !data.empty()) return SysError("write", tmp_, err);
  while (!data.empty()) {
    ssize_t n = write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write", tmp_, errno);
    }
    data.remove_prefix(size_t(n));
    written_ += uint64_t(n);
  }
  return Status::Ok();
}

// The order matters: the data is synced before the rename exposes it, so the path shows either the
// old content or the complete new one. After a failure committed_ stays false, and the destructor
// cleans up.
Status DurableFileWriter::Commit() {
  if (fd_ < 0) return InternalError("write " + tmp_ + ": file is not open");
  if (fsync(fd_) != 0) return SysError("sync", tmp_, errno);
  int rc = close(fd_);
  // Cleared before the result is tested, so that Abandon does not close the same descriptor number
  // again after a failed close.
  fd_ = -1;
  if (rc != 0) return SysError("close", tmp_, errno);
  TRY(RenamePath(tmp_, path_));
  committed_ = true;
  // The rename is done; a failed folder sync only weakens durability.
  FsyncDir(DirName(path_)).IgnoreError();
  return Status::Ok();
}

// May run more than once, as fd_ is -1 after the first close. After a commit the temporary name is
// left alone, because the rename has used it up.
void DurableFileWriter::Abandon() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!committed_) unlink(tmp_.c_str());
}

Result<std::string> MakeTempDir(std::string_view prefix) {
  TRY(CheckHostPath("mkdtemp", prefix));
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + std::string(prefix) + "XXXXXX";
  // mkdtemp overwrites the six X characters in place, so it needs a writable copy that ends in
  // NUL.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return SysError("mkdtemp", tmpl, errno);
  return std::string(buf.data());
}

}  // namespace cobbleden
