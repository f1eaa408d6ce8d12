// The operations policy of one server folder: scheduled verified backups,
// how many scheduled archives to keep, where they go, the maintenance hold
// and the recurring console commands; its checks, and the folder that holds
// the server's verified backups.
#ifndef COBBLEDEN_OPS_PRO_POLICY_H_
#define COBBLEDEN_OPS_PRO_POLICY_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/status.h"

namespace cobbleden {

inline constexpr int kMinBackupMinutes = 15;
inline constexpr int kMaxBackupMinutes = 43200;
inline constexpr int kMaxKeepBackups = 365;
inline constexpr int kDefaultKeepBackups = 7;
inline constexpr size_t kMaxProJobs = 20;
inline constexpr int kMaxJobMinutes = 43200;
inline constexpr size_t kMaxJobCommand = 1024;

// A recurring console command.
struct ProJob {
  std::string id;       // non-empty, unique in its policy; no "/", "\", CR or LF
  std::string command;  // one console line; a leading "/" is dropped when sent
  int minutes = 0;      // 1 to 43200
  bool enabled = false;

  bool operator==(const ProJob&) const = default;
};

// The zero value is what a decoded body starts from; DefaultProPolicy() is
// the policy of a server folder without a stored one.
struct ProPolicy {
  int backup_minutes = 0;  // 0: no scheduled backups; else 15 to 43200
  int keep_backups = 0;    // 1 to 365
  std::string backup_destination;  // absolute folder outside the server, or "" for the default
  bool maintenance = false;        // holds every kind of scheduled work
  std::vector<ProJob> jobs;        // at most 20
  // How a running server is kept still while a verified backup is made:
  // "" (or "stop") stops it and starts it again; "pause-saving" keeps it
  // running with saving turned off and the world flushed to disk first.
  std::string backup_mode;

  bool operator==(const ProPolicy&) const = default;
};

inline constexpr std::string_view kPauseSavingMode = "pause-saving";
// True when backups keep the server running with saving paused.
inline bool PausesSaving(const ProPolicy& p) { return p.backup_mode == kPauseSavingMode; }

// No scheduled backups, keep 7, the default place, no hold, no jobs.
ProPolicy DefaultProPolicy();

void WriteJson(JsonWriter& w, const ProJob& j);
// Keys in field order; the job list is written [] when empty; "backupMode"
// only when set.
void WriteJson(JsonWriter& w, const ProPolicy& p);
// Reads present keys over *p; values of the wrong type are skipped (the
// rest is still read) and the first such error is returned.
Status ReadProPolicyJson(const Json& value, ProPolicy* p);
// A request body: keys left out take their zero values.
Result<ProPolicy> DecodeProPolicy(const Json& body);

// Checks a policy before it is stored, in this order, each failure kInvalid
// with its fixed text: the backup interval, the number kept, the
// destination (absolute; not the server folder or below it, neither as
// written nor with links resolved), the backup mode, at most 20 jobs, then each job: its ID,
// its interval and command (no control characters, DEL, U+0085, U+2028 or
// U+2029), a command with words, and no lifecycle command (stop, restart,
// reload, rl, also with a namespace such as minecraft:stop).
Status ValidateProPolicy(const ProPolicy& p, const std::string& server_dir);

// Brings a policy read from the state file back into the accepted ranges:
// an out-of-range interval becomes 0, a number kept out of range 7, an
// unusable destination the default place, and enabled jobs that could not
// be stored today are disabled (kept, so the owner can mend them). Gives one
// phrase per change ("keepBackups 0 (now 7)"); empty when nothing changed.
std::vector<std::string> ClampStoredPolicy(ProPolicy* p, const std::string& server_dir);

// The folder of a server's verified backups: the destination (or
// <data_dir>/pro-backups) joined with "server-" and the first 8 bytes of
// the SHA-256 of the server folder string in lower-case hex. Not created.
std::string ProDir(const ProPolicy& p, const std::string& server_dir, const std::string& data_dir);

// The gate of every operations endpoint: kForbidden "install the required
// Pro companion from the setup popup" unless the companion is installed.
Status RequirePro(bool bridge_installed);

}  // namespace cobbleden

#endif  // COBBLEDEN_OPS_PRO_POLICY_H_
