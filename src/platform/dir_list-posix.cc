// The POSIX listing of base/dir_list.h.
#include "base/dir_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/file_util.h"

namespace cobbleden {

Result<std::vector<DirEntry>> ListDir(const std::string& path) {
  TRY(CheckHostPath("open", path));
  DIR* d = opendir(path.c_str());
  if (!d) return SysError("open", path, errno, errno == ENOENT ? Code::kNotFound : Code::kInternal);
  std::vector<DirEntry> out;
  // readdir returns null both at the end and on failure; only errno tells them apart, so it is
  // cleared before each call.
  errno = 0;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = name;
    unsigned char type = e->d_type;
    // Some file systems don't report a type. lstat describes a link itself rather than its target;
    // if it fails, the entry stays listed with both flags false.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (lstat(JoinPath(path, name).c_str(), &st) == 0) {
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
    }
    entry.is_dir = type == DT_DIR;
    entry.is_symlink = type == DT_LNK;
    out.push_back(std::move(entry));
    errno = 0;
  }
  // Saved first, because closedir may overwrite errno.
  int err = errno;
  closedir(d);
  if (err != 0) return SysError("readdirent", path, err);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace cobbleden
