#include "ops/worlds.h"

#include "base/dir_list.h"
#include "base/file_util.h"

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
    if (!e.is_dir) continue;
    auto level = StatPath(JoinPath(JoinPath(server_dir, e.name), "level.dat"), /*follow=*/false);
    if (level.ok() && level->exists) {
      WorldInfo world;
      world.name = e.name;
      worlds.push_back(std::move(world));
    }
  }
  return worlds;
}

}  // namespace cobbleden
