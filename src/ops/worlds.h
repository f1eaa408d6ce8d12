// The worlds of a server folder.
#ifndef COBBLEDEN_OPS_WORLDS_H_
#define COBBLEDEN_OPS_WORLDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/status.h"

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
// not followed; the panel's own ".panel-" folders (an unfinished import)
// are never worlds. A folder that cannot be read gives an empty list.
std::vector<WorldInfo> WorldInventory(const std::string& server_dir);

// Measures one world: a real folder directly inside the server folder
// (not a link, not "." or "..") holding "level.dat". The name must be a
// bare name without control characters that the host can hold (no device
// name on Windows). Every regular file below it counts; links are not
// followed, and no folder is walked twice (base/folder_walk.h). The first
// error met while walking stops the walk and is reported in `error` with
// the figures so far. Refusals are kInvalid: "invalid world name", "not a
// recognized world folder".
Result<WorldInfo> InspectWorld(const std::string& server_dir, const std::string& name);

}  // namespace cobbleden

#endif  // COBBLEDEN_OPS_WORLDS_H_
