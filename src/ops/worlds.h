// The worlds of a server folder.
#ifndef COBBLEDEN_OPS_WORLDS_H_
#define COBBLEDEN_OPS_WORLDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_writer.h"

namespace cobbleden {

struct WorldInfo {
  std::string name;
  int64_t bytes = 0;  // total size of the regular files
  int files = 0;      // number of regular files
  std::string error;  // left out of the JSON when empty

  bool operator==(const WorldInfo&) const = default;
};
void WriteJson(JsonWriter& w, const WorldInfo& world);

// The folders directly inside the server folder that hold an entry named
// "level.dat", in name order, with only the name set. Links to folders are
// not followed. A folder that cannot be read gives an empty list.
std::vector<WorldInfo> WorldInventory(const std::string& server_dir);

}  // namespace cobbleden

#endif  // COBBLEDEN_OPS_WORLDS_H_
