#include "base/folder_walk.h"

#include <cerrno>

#include "base/file_util.h"

namespace cobbleden {

Status FolderWalkGuard::Enter(const std::string& path, int depth) {
  if (depth > kMaxFolderDepth) return InternalError("folders nested too deeply at " + path);
  ASSIGN_OR_RETURN(FileInfo info, StatPath(path, /*follow=*/true));
  if (!info.exists) return SysError("open", path, ENOENT, Code::kNotFound);
  // Without an identity from the host only the depth bounds the walk.
  if (info.device == 0 && info.inode == 0) return Status::Ok();
  if (!seen_.insert({info.device, info.inode}).second) return InternalError("folder loop at " + path);
  return Status::Ok();
}

}  // namespace cobbleden
