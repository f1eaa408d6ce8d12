/*
 * Finds the world folders of a server and measures one on request. The listing is cheap: it looks
 * one level down and leaves sizes at zero, while the measuring walks the whole tree below the
 * named folder. Bad names and folders come back as a failed Result, but trouble during the walk
 * comes back as a successful one whose error text is set beside partial totals.
 */
#include "ops/worlds.h"

#include <utility>

#include "base/dir_list.h"
#include "base/file_util.h"
#include "base/folder_walk.h"
#include "base/path_text.h"
#include "base/strings.h"
#include "platform/file_names.h"

namespace cobbleden {

void WriteJson(JsonWriter& w, const WorldInfo& world) {
  w.BeginObject();
  w.Field("name", world.name);
  w.Field("bytes", static_cast<long long>(world.bytes));
  w.Field("files", world.files);
  if (!world.error.empty()) w.Field("error", world.error);
  w.EndObject();
}

std::vector<WorldInfo> WorldInventory(const std::string& server_dir) {
  std::vector<WorldInfo> worlds;
  auto entries = ListDir(server_dir);
  if (!entries.ok()) return worlds;
  for (const auto& e : *entries) {
    if (!e.is_dir || StartsWith(e.name, ".panel-")) continue;
    // Only existence is tested, so an entry of any kind with this name qualifies the folder.
    auto level = StatPath(JoinPath(JoinPath(server_dir, e.name), "level.dat"), /*follow=*/false);
    if (level.ok() && level->exists) {
      WorldInfo world;
      world.name = e.name;
      worlds.push_back(std::move(world));
    }
  }
  return worlds;
}

Result<WorldInfo> InspectWorld(const std::string& server_dir, const std::string& name) {
  // A control character (a NUL above all, at which the host would cut the
  // path short) or a name the host would take for a device names no world.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
      HasControlCharacter(name) || !platform::HostAllowsName(name)) {
    return InvalidError("invalid world name");
  }
  const std::string root = JoinPath(server_dir, name);
  Result<FileInfo> folder = StatPath(root, /*follow=*/false);
  Result<FileInfo> level = StatPath(JoinPath(root, "level.dat"), /*follow=*/false);
  if (!folder.ok() || !folder->is_dir || !level.ok() || !level->exists) {
    return InvalidError("not a recognized world folder");
  }
  WorldInfo world;
  world.name = name;
  FolderWalkGuard guard;
  // Used as a stack, so the walk needs no recursion: the folder added last is read next. The root
  // has depth 0, a folder directly in it depth 1.
  std::vector<std::pair<std::string, int>> pending = {{root, 0}};  // folder, depth
  while (!pending.empty() && world.error.empty()) {
    // The pair is moved into a local before pop_back destroys the element, so dir stays valid for
    // the rest of the pass.
    const auto [dir, depth] = std::move(pending.back());
    pending.pop_back();
    if (Status entered = guard.Enter(dir, depth); !entered.ok()) {
      world.error = entered.message();
      break;
    }
    Result<std::vector<DirEntry>> entries = ListDir(dir);
    if (!entries.ok()) {
      world.error = entries.status().message();
      break;
    }
    for (const DirEntry& e : *entries) {
      const std::string path = JoinPath(dir, e.name);
      if (e.is_dir) {
        pending.emplace_back(path, depth + 1);
        continue;
      }
      if (e.is_symlink) continue;
      Result<FileInfo> info = StatPath(path, /*follow=*/false);
      if (!info.ok()) {
        world.error = info.status().message();
        // This leaves only the inner loop; the error just set then ends the outer one through its
        // condition.
        break;
      }
      if (!info->is_regular) continue;
      // Files of 100 and 400 bytes in different subfolders give bytes 500 and files 2; folders add
      // nothing themselves.
      world.bytes += static_cast<int64_t>(info->size);
      world.files++;
    }
  }
  return world;
}

}  // namespace cobbleden
