/*
 * Loads, repairs and saves the panel's settings, and takes over a record sent by a client. Load
 * starts from the defaults, lays the file's keys over them and normalises the result; later
 * changes go through Set, Update or SetIfSaved, which normalise again before writing the whole
 * record. One shared mutex guards the record, and the write happens while it is held exclusively,
 * so file and memory change in the same order. The three writers differ in what stays in memory
 * when the save fails.
 */
#include "config/config.h"

#include <cstdlib>
#include <mutex>

#include "base/file_util.h"
#include "base/path_text.h"
#include "base/strings.h"
#include "platform/paths.h"

namespace cobbleden {

// The key names must match those in ReadConfigJson, or a saved value would not be found at the
// next load.
void WriteJson(JsonWriter& w, const Config& c) {
  w.BeginObject();
  w.Field("firstRunDone", c.first_run_done);
  w.Field("panelName", c.panel_name);
  w.Field("serverName", c.server_name);
  w.Field("serverSubtitle", c.server_subtitle);
  w.Field("accent", c.accent);
  if (!c.emblem_data_url.empty()) w.Field("emblemDataUrl", c.emblem_data_url);
  w.Field("serverDir", c.server_dir);
  w.Field("serverCreatedByPanel", c.server_created_by_panel);
  if (!c.server_software.empty()) w.Field("serverSoftware", c.server_software);
  if (!c.minecraft_version.empty()) w.Field("minecraftVersion", c.minecraft_version);
  w.Field("jarFile", c.jar_file);
  w.Field("javaPath", c.java_path);
  w.Field("minMemoryMB", c.min_memory_mb);
  w.Field("maxMemoryMB", c.max_memory_mb);
  w.Field("serverPort", c.server_port);
  w.Field("panelPort", c.panel_port);
  w.Field("bindAddress", c.bind_address);
  w.Field("shutdownTimeoutSec", c.shutdown_timeout_sec);
  w.Field("autoRestart", c.auto_restart);
  w.Field("startOnPanelLaunch", c.start_on_panel_launch);
  w.Field("hideInternalStats", c.hide_internal_stats);
  w.EndObject();
}

// What an absent key means depends on the record passed in: Load passes the defaults,
// ReplaceConfigFromClient an empty record. Both pass a local copy and drop it on failure, so a
// half-read record never reaches the store.
Status ReadConfigJson(const Json& value, Config* c) {
  JsonFieldReader r(value, "Config");
  r.Read("firstRunDone", c->first_run_done);
  r.Read("panelName", c->panel_name);
  r.Read("serverName", c->server_name);
  r.Read("serverSubtitle", c->server_subtitle);
  r.Read("accent", c->accent);
  r.Read("emblemDataUrl", c->emblem_data_url);
  r.Read("serverDir", c->server_dir);
  r.Read("serverCreatedByPanel", c->server_created_by_panel);
  r.Read("serverSoftware", c->server_software);
  r.Read("minecraftVersion", c->minecraft_version);
  r.Read("jarFile", c->jar_file);
  r.Read("javaPath", c->java_path);
  r.Read("minMemoryMB", c->min_memory_mb);
  r.Read("maxMemoryMB", c->max_memory_mb);
  r.Read("serverPort", c->server_port);
  r.Read("panelPort", c->panel_port);
  r.Read("bindAddress", c->bind_address);
  r.Read("shutdownTimeoutSec", c->shutdown_timeout_sec);
  r.Read("autoRestart", c->auto_restart);
  r.Read("startOnPanelLaunch", c->start_on_panel_launch);
  r.Read("hideInternalStats", c->hide_internal_stats);
  return r.status();
}

std::string DefaultServerDir() {
  std::string home = platform::HomeDir();
  std::string rel = JoinPath("MinecraftServers", "MyServer");
  return home.empty() ? rel : JoinPath(home, rel);
}

std::string DefaultDataDir() {
  const std::string local = platform::EnvPath("LOCALAPPDATA");
  if (!local.empty()) return JoinPath(local, "Cobbleden");
  std::string home = platform::HomeDir();
  if (!home.empty()) return JoinPath(home, ".cobbleden");
  return "data";
}

Config DefaultConfig() {
  Config c;
  c.server_dir = DefaultServerDir();
  return c;
}

Config EmptyConfig() {
  Config c;
  // Only fields whose initialiser in Config is not already false, zero or empty need clearing. A
  // new field with another default must be added here.
  c.panel_name = c.server_name = c.server_subtitle = c.accent = "";
  c.jar_file = c.java_path = c.bind_address = "";
  c.min_memory_mb = c.max_memory_mb = c.server_port = c.panel_port = 0;
  c.shutdown_timeout_sec = 0;
  c.hide_internal_stats = false;
  return c;
}

void Normalize(Config* c) {
  const Config d = DefaultConfig();
  auto repair_text = [](std::string& v, const std::string& def) {
    // Only a blank value is replaced. Other text is kept as it is, including spaces around it.
    if (IsBlank(v)) v = def;
  };
  repair_text(c->panel_name, d.panel_name);
  repair_text(c->server_name, d.server_name);
  repair_text(c->accent, d.accent);
  repair_text(c->server_dir, d.server_dir);
  repair_text(c->jar_file, d.jar_file);
  repair_text(c->java_path, d.java_path);
  // The minimum is repaired before the maximum, which is measured against it. With 256 and 1024,
  // the minimum becomes 2048, and the maximum, now too small, becomes 4096.
  if (c->min_memory_mb < 512) c->min_memory_mb = 2048;
  // Taking the larger of the two keeps the maximum at or above the minimum: a minimum of 6144
  // gives 6144, one of 1024 gives 4096.
  if (c->max_memory_mb < c->min_memory_mb) c->max_memory_mb = std::max(4096, c->min_memory_mb);
  if (c->server_port < 1 || c->server_port > 65535) c->server_port = 25565;
  if (c->panel_port < 1 || c->panel_port > 65535) c->panel_port = 8765;
  repair_text(c->bind_address, d.bind_address);
  if (c->shutdown_timeout_sec < 5) c->shutdown_timeout_sec = 45;
}

ConfigStore::ConfigStore(std::string path, Config initial)
    : path_(std::move(path)), cfg_(std::move(initial)) {}

Result<std::unique_ptr<ConfigStore>> ConfigStore::Load(const std::string& data_dir_override) {
  std::string dir = data_dir_override.empty() ? DefaultDataDir() : data_dir_override;
  TRY(MakeDirs(dir, 0755));
  std::string path = JoinPath(dir, "config.json");
  Config cfg = DefaultConfig();
  Result<std::string> data = ReadFile(path);
  bool exists = true;
  if (!data.ok()) {
    // Only a missing file counts as a first start. Going on with defaults after another read error
    // would let the next save overwrite the owner's settings.
    if (data.status().code() != Code::kNotFound) return data.status();
    exists = false;
  }
  if (exists) {
    Result<Json> parsed = ParseJson(*data);
    Status st = parsed.ok() ? ReadConfigJson(*parsed, &cfg) : parsed.status();
    if (!st.ok()) return InternalError("config.json is not valid JSON: " + st.message());
  }
  // Repairs stay in memory when the file exists; the file itself changes only at the next save.
  Normalize(&cfg);
  auto store = std::make_unique<ConfigStore>(path, cfg);
  if (!exists) {
    // The store is not shared yet, but SaveLocked is written to run with the lock held.
    std::unique_lock lock(store->mu_);
    // The panel runs on with the defaults in memory when this first save fails.
    store->SaveLocked().IgnoreError();
  }
  return store;
}

Config ConfigStore::Get() const {
  std::shared_lock lock(mu_);
  return cfg_;
}

Status ConfigStore::Set(const Config& c) {
  std::unique_lock lock(mu_);
  cfg_ = c;
  Normalize(&cfg_);
  return SaveLocked();
}

Status ConfigStore::Update(const std::function<void(Config&)>& fn) {
  std::unique_lock lock(mu_);
  // fn edits the live record, so its changes remain in memory even if the save fails. The mutex is
  // not recursive, so a call back into the store from fn would lock it twice.
  fn(cfg_);
  Normalize(&cfg_);
  return SaveLocked();
}

Status ConfigStore::SetIfSaved(const Config& c) {
  Config next = c;
  Normalize(&next);
  std::unique_lock lock(mu_);
  // Saving comes before the assignment: if it fails, TRY returns and cfg_ is untouched.
  TRY(SaveLocked(next));
  cfg_ = std::move(next);
  return Status::Ok();
}

Status ConfigStore::SaveLocked() { return SaveLocked(cfg_); }

Status ConfigStore::SaveLocked(const Config& c) {
  std::string data = ToJson(c, 2);
  data.push_back('\n');
  return WriteFileDurably(path_, data, 0644, ".tmp");
}

Status ReplaceConfigFromClient(ConfigStore& store, const Json& value, bool server_running) {
  // Starts empty so that a key the client left out does not silently keep a default such as
  // hideInternalStats = true.
  Config next = EmptyConfig();
  TRY(ReadConfigJson(value, &next).WithCode(Code::kInvalid));
  // Folders and files the panel will open: never a name the host would cut
  // short at a NUL byte.
  for (const std::string* path : {&next.server_dir, &next.jar_file, &next.java_path}) TRY(CheckNameText(*path));
  // Both paths are cleaned first, so that the comparison is not between raw spellings.
  if (server_running && CleanPath(store.Get().server_dir) != CleanPath(next.server_dir)) {
    return ConflictError("stop Minecraft before changing its server folder");
  }
  // Whatever code the failed write had, the caller sees kInternal, distinct from the kInvalid and
  // kConflict above.
  return store.SetIfSaved(next).WithCode(Code::kInternal);
}

}  // namespace cobbleden
