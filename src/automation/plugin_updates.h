// Plugin updates: the check of every managed plugin against Modrinth (on
// the way adopting plain JARs that Modrinth knows by their SHA-512), the
// apply of every available update as one batch behind a recovery snapshot
// of the plugins folder, and the rollback to that snapshot.
//
// Locks. The check makes its Modrinth requests without the operation lock
// (at most kMaxParallelLookups at a time) and takes the lock given to it
// only to merge its findings into the manifest and store the update list,
// so a slow or unreachable Modrinth never holds up a start or a restore.
// Apply, snapshot and rollback expect the caller to hold the operation lock
// for their whole run (the route handlers do; so does a scheduled restart).
// The automation state's lock is taken inside, briefly, after the
// operation lock; never call these while holding it.
//
// The stored update list belongs to the server folder it was made for: an
// apply in another folder finds no list, and an apply installs only
// notices whose project is still in the manifest, whose file is still
// present and whose installed release is still the one the check saw.
//
// The recovery folder "pro-recovery" in the data directory (0700) keeps
// the newest kKeptRecoverySnapshots archives ("before-update" and
// "before-rollback") and never removes the one "last.json" names.
#ifndef COBBLEDEN_AUTOMATION_PLUGIN_UPDATES_H_
#define COBBLEDEN_AUTOMATION_PLUGIN_UPDATES_H_

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "automation/automation_settings.h"
#include "automation/automation_state.h"
#include "base/operation_lock.h"
#include "base/status.h"
#include "config/config.h"
#include "config/settings.h"

namespace cobbleden {

inline constexpr int kMaxParallelLookups = 4;
inline constexpr size_t kKeptRecoverySnapshots = 10;

inline constexpr std::string_view kUpdatesAppliedTask = "Plugin updates applied while stopped";
inline constexpr std::string_view kUpdatesRolledBackTask = "Last plugin update batch restored";

// What the update work needs from the panel.
struct PluginUpdateHost {
  ServiceSettings services;  // the Modrinth address, trusted roots, User-Agent
  std::string data_dir;      // holds the recovery folder
  // The current configuration; read again once the operation lock is held.
  std::function<Config()> config;
  // Whether the game server runs.
  std::function<bool()> running;
  AutomationState* automation = nullptr;
  // Names in the plugins folder that a rollback leaves exactly as they are
  // (the companion's jar and its data folder, so the pairing stays valid).
  std::vector<std::string> rollback_keeps;
};

// The recovery folder of a data directory.
std::string RecoveryDir(const std::string& data_dir);

// The update check. Without any lock: reads the manifest and the plugins
// folder, asks Modrinth about every enabled JAR not in the manifest (by
// SHA-512) and about the newest stable release of every managed plugin
// that is present. Then, holding `operation_lock`: adopts the recognised
// JARs into the manifest (a project already managed through another
// present file is not adopted again from a second copy), saves the
// manifest, builds one notice per managed plugin whose file is present,
// and stores the list with the server folder and the time of the check.
// A project that failed to check carries its error in its notice; the
// check as a whole fails only without a server folder or a known
// Minecraft version (kConflict), or when the server folder changed while
// it ran (kConflict; nothing stored).
Result<std::vector<UpdateNotice>> CheckPluginUpdates(const PluginUpdateHost& host, OperationLock& operation_lock);

struct PluginApplyReport {
  std::vector<std::string> applied;  // titles, in batch order
  // Notices left out because the plugin changed since the check (removed,
  // no longer managed, or another release installed).
  int skipped_stale = 0;
};

// Installs every available update of the stored list that `settings` does
// not exclude, as one batch: dependency pre-flight, then a snapshot, then
// the installs; when one install fails the snapshot is restored at once.
// The caller holds the operation lock. Every failure is kInvalid with the
// owner's message ("stop server before updating", "%s requires missing
// dependency %s; install it manually first", "%s: %w (plugin batch
// restored)", ...). An empty batch succeeds with nothing changed and no
// snapshot. Does not note a task: the caller does.
Result<PluginApplyReport> ApplyPluginUpdates(const PluginUpdateHost& host, const AutomationSettings& settings);

// Archives the plugins folder into the recovery folder ("before-update")
// and records it, with the server folder and the manifest, in "last.json".
// The caller holds the operation lock.
Status SnapshotPlugins(const PluginUpdateHost& host);

// What a rollback put back.
struct PluginRollback {
  bool data_rolled_back = false;
  // The plugin data folders (folders directly in the plugins folder, now or
  // in the snapshot) left as they were, in name order; empty when the data
  // was rolled back too.
  std::vector<std::string> kept_data_folders;
};

// Puts the plugin files (everything directly in the plugins folder that is
// not a folder: JARs, disabled JARs) and the manifest back to the last
// snapshot, after archiving the current state ("before-rollback"). Plugin
// data folders keep what the plugins gathered since the update, unless
// `roll_back_data` asks for them to go back to the snapshot too. The names
// of `rollback_keeps` stay as they are now either way. Refused ("snapshot
// does not belong to this server") when the snapshot was taken in another
// server folder. Errors are kInvalid. The caller holds the operation lock
// and has made sure the server is stopped.
Result<PluginRollback> RecoverPlugins(const PluginUpdateHost& host, bool roll_back_data = false);

// The task history line of a rollback: kUpdatesRolledBackTask and what it
// did with the plugin data folders.
std::string RollbackTaskLine(const PluginRollback& rollback);

}  // namespace cobbleden

#endif  // COBBLEDEN_AUTOMATION_PLUGIN_UPDATES_H_
