// The panel's persisted configuration, `config.json` in the data directory.
//
// ConfigStore owns the one record: it chooses the data directory, creates the
// file with defaults on first start, reads it leniently (absent keys keep
// their defaults, unknown keys are ignored), repairs out-of-range values, and
// saves changes durably. Readers get whole copies; writers go through Set or
// Update, which normalise and save under the write lock.
#ifndef COBBLEDEN_CONFIG_CONFIG_H_
#define COBBLEDEN_CONFIG_CONFIG_H_

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/status.h"

namespace cobbleden {

struct Config {
  bool first_run_done = false;
  std::string panel_name = "Cobbleden";
  std::string server_name = "My Minecraft Server";
  std::string server_subtitle = "A server managed from one simple place.";
  std::string accent = "#55c98b";
  std::string emblem_data_url;
  std::string server_dir;
  bool server_created_by_panel = false;
  std::string server_software;
  std::string minecraft_version;
  std::string jar_file = "server.jar";
  std::string java_path = "java";
  int min_memory_mb = 2048;
  int max_memory_mb = 4096;
  int server_port = 25565;
  int panel_port = 8765;
  std::string bind_address = "127.0.0.1";
  int shutdown_timeout_sec = 45;
  bool auto_restart = false;
  bool start_on_panel_launch = false;
  bool hide_internal_stats = true;

  bool operator==(const Config&) const = default;
};

// The record as JSON, keys in field order, the three optional keys
// (emblemDataUrl, serverSoftware, minecraftVersion) left out when empty.
void WriteJson(JsonWriter& w, const Config& c);
// Reads present keys over *c; absent keys keep their values.
Status ReadConfigJson(const Json& value, Config* c);

// A fresh record with the defaults (the server folder computed anew).
Config DefaultConfig();
// A record with every field false, zero or empty.
Config EmptyConfig();
// The home folder joined with "MinecraftServers" and "MyServer", or that
// relative path when there is no home folder.
std::string DefaultServerDir();
// LOCALAPPDATA/Cobbleden, else ~/.cobbleden, else "data".
std::string DefaultDataDir();
// Repairs the fields that must hold sane values.
void Normalize(Config* c);

class ConfigStore {
 public:
  // Loads or creates config.json in the data directory chosen by the
  // override (empty: the default). Fails when the folder cannot be created,
  // the file cannot be read, or it is not valid JSON.
  static Result<std::unique_ptr<ConfigStore>> Load(const std::string& data_dir_override);

  // A store for an explicit path (tests).
  explicit ConfigStore(std::string path, Config initial = DefaultConfig());

  Config Get() const;
  // Replaces the record, normalises, saves. On a failed save the new record
  // stays in memory and the file keeps its old content.
  Status Set(const Config& c);
  // Runs fn on the record under the write lock (fn must not call the
  // store), normalises, saves.
  Status Update(const std::function<void(Config&)>& fn);
  // Like Set, but all or nothing: on a failed save the record in memory
  // stays as it was too, so that an owner told "not saved" is not left
  // with settings that act until the next start and then revert.
  Status SetIfSaved(const Config& c);

  const std::string& path() const { return path_; }

 private:
  Status SaveLocked();
  Status SaveLocked(const Config& c);

  // Constant after construction.
  const std::string path_;

  mutable std::shared_mutex mu_;
  Config cfg_;  // guarded by mu_
};

// Replaces the whole record with one a client sent: absent keys become
// empty, not their current values (clients send the whole record, and
// normalisation repairs what must not be empty). A record that cannot be
// read is kInvalid; a new server folder while the game server runs is
// kConflict; a failed save is kInternal and changes nothing, in memory
// either.
Status ReplaceConfigFromClient(ConfigStore& store, const Json& value, bool server_running);

}  // namespace cobbleden

#endif  // COBBLEDEN_CONFIG_CONFIG_H_
