#include "ops/folder_placement.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/path_compare.h"

namespace cobbleden {

namespace {

// Links followed before a path counts as a loop.
constexpr int kMaxLinks = 40;

std::optional<std::string> RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

std::optional<std::string> ReadLink(const std::string& path) {
  char buf[PATH_MAX];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  if (n < 0) return std::nullopt;
  return std::string(buf, size_t(n));
}

std::string Resolve(const std::string& path, int links_left) {
  if (auto real = RealPath(path)) return *real;
  const std::string parent = DirName(path);
  if (parent == path) return path;
  struct stat st {};
  if (links_left > 0 && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (auto target = ReadLink(path)) {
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
  if (resolved_inside && RealPath(written)) return FolderPlacement::kInsideResolved;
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
