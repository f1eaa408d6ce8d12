#include "ops/folder_placement.h"

#include <optional>

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/path_compare.h"

namespace cobbleden {

namespace {

// Links followed before a path counts as a loop.
constexpr int kMaxLinks = 40;

std::string Resolve(const std::string& path, int links_left) {
  if (Result<std::string> real = RealPath(path); real.ok()) return *real;
  const std::string parent = DirName(path);
  if (parent == path) return path;
  Result<FileInfo> info = StatPath(path, false);
  if (links_left > 0 && info.ok() && info->is_symlink) {
    if (Result<std::string> target = ReadLink(path); target.ok()) {
      const std::string next = IsAbsPath(*target) ? CleanPath(*target) : JoinPath(parent, *target);
      return Resolve(next, links_left - 1);
    }
  }
  return JoinPath(Resolve(parent, links_left), BaseName(path));
}

}  // namespace

std::string ResolveAsFarAsExists(const std::string& path) {
  return Resolve(CleanPath(path), kMaxLinks);
}

FolderPlacement PlaceFolder(const std::string& folder, const std::string& server_dir) {
  if (IsBlank(server_dir) || IsBlank(folder)) return FolderPlacement::kOutside;
  // A relative server folder is taken from the working folder, where the
  // server runs, so that it cannot slip past the checks below.
  const std::string server = AbsPath(server_dir).value_or(CleanPath(server_dir));
  const std::string written = AbsPath(folder).value_or(CleanPath(folder));
  const bool resolved_inside =
      platform::PathWithin(ResolveAsFarAsExists(server), ResolveAsFarAsExists(written));
  // An existing folder is judged by where it really is first; one still to
  // be made by where it is written first.
  if (resolved_inside && RealPath(written).ok()) return FolderPlacement::kInsideResolved;
  if (platform::PathWithin(server, written)) return FolderPlacement::kInsideAsWritten;
  if (resolved_inside) return FolderPlacement::kInsideResolved;
  return FolderPlacement::kOutside;
}

Status CheckOutsideServer(const std::string& folder, std::string_view what,
                          const std::string& server_dir) {
  if (PlaceFolder(folder, server_dir) == FolderPlacement::kOutside) return Status::Ok();
  return Status::Error(Code::kConflict,
                       std::string(what) + " " + folder + " lies inside the server folder " + server_dir,
                       "A backup folder inside the server folder would be archived into itself and wiped "
                       "by a restore. Keep backup destinations and the panel's data folder outside the "
                       "server folder.");
}

}  // namespace cobbleden
