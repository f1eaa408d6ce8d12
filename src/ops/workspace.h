// The operations workspace: everything the operations views show on one
// page, built from copies so that no lock is held while it is written.
#ifndef COBBLEDEN_OPS_WORKSPACE_H_
#define COBBLEDEN_OPS_WORKSPACE_H_

#include <optional>
#include <string>
#include <vector>

#include "backup/backups.h"
#include "base/json_writer.h"
#include "base/status.h"
#include "base/time_util.h"
#include "ops/pro_policy.h"
#include "ops/pro_record.h"
#include "ops/worlds.h"

namespace cobbleden {

struct Workspace {
  std::string backup_error;  // "" when the backup folder could be listed
  std::optional<std::vector<BackupInfo>> backups;  // null when listing failed
  std::vector<std::string> history;                // null when empty
  WallTime next_backup = kZeroTime;
  ProPolicy policy;
  std::vector<ServerProfile> profiles;  // null when empty
  std::vector<ProSample> samples;       // null when empty
  std::string server_dir;
  std::vector<WorldInfo> worlds;
};

// Keys in this order: "backupError", "backups", "history", "nextBackup",
// "policy", "profiles", "samples", "serverDir", "worlds".
void WriteJson(JsonWriter& w, const Workspace& ws);

// The workspace of one server folder from copies of its parts: `record`
// holds at least that folder's policy and next backup (a folder without a
// stored policy shows the default one, without a next backup the zero
// instant), the profiles and the samples; `backups` is the listing of the
// server's backup folder.
Workspace BuildWorkspace(const std::string& server_dir, const ProData& record,
                         std::optional<std::vector<std::string>> history,
                         const Result<std::vector<BackupInfo>>& backups,
                         std::vector<WorldInfo> worlds);

}  // namespace cobbleden

#endif  // COBBLEDEN_OPS_WORKSPACE_H_
