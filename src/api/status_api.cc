#include "api/handlers.h"

#include <algorithm>
#include <cstdint>

#include "base/file_util.h"
#include "base/strings.h"
#include "network/local_addresses.h"
#include "panel/health_notes.h"
#include "platform/host_figures.h"
#include "server/ping.h"
#include "setup/first_run.h"
#include "setup/ownership.h"

namespace cobbleden::api {

namespace {

bool FolderExists(const std::string& dir) {
  if (IsBlank(dir)) return false;
  Result<FileInfo> info = StatPath(dir);
  return info.ok() && info->exists && info->is_dir;
}

}  // namespace

void HandleStatus(App& app, http::Request& req, http::Response& res) {
  const Config cfg = app.config().Get();
  ServerProcess& process = app.process();
  const bool running = process.Running();
  const int pid = process.PID();
  const ServerProcess::Metrics metrics = process.GetMetrics();
  const SystemStats stats = app.stats().Get(pid, cfg);
  PingStatus ping;
  if (cfg.first_run_done) ping = MinecraftPing("127.0.0.1", cfg.server_port);

  HealthFacts facts;
  facts.first_run_done = cfg.first_run_done;
  facts.folder_exists = FolderExists(cfg.server_dir);
  facts.running = running;
  facts.ping_online = ping.online;
  facts.uptime = metrics.uptime;
  facts.last_exit_error = metrics.exit_error;
  facts.server_port = cfg.server_port;
  facts.tps = metrics.tps;
  facts.stats = stats;
  facts.minecraft_version = cfg.minecraft_version;
  facts.required_java = RequiredJava(cfg.minecraft_version);
  const std::vector<HealthNote> notes = BuildHealthNotes(facts);

  const bool owned = cfg.server_created_by_panel && IsPanelOwnedServerDir(cfg.server_dir);
  const std::vector<std::string> local = LocalIPv4s();

  JsonWriter w;
  w.BeginObject();
  w.Key("config");
  WriteJson(w, cfg);
  w.Field("dataDir", app.data_dir());
  w.Key("health").BeginArray();
  for (const HealthNote& n : notes) WriteJson(w, n);
  w.EndArray();
  w.Field("lastExitError", metrics.exit_error);
  w.Field("localAddress", local.empty() ? std::string() : local.front());
  w.Key("minecraft");
  WriteJson(w, ping);
  w.Field("mspt", metrics.mspt);
  w.Field("pid", pid);
  w.Field("platform", platform::HostOS());
  w.Field("requiredJava", facts.required_java);
  w.Field("running", running);
  w.Field("serverFolderExists", facts.folder_exists);
  w.Field("serverOwned", owned);
  w.Key("system");
  WriteJson(w, stats);
  w.Field("tps", metrics.tps);
  w.Key("uptimeSeconds")
      .Int(std::chrono::duration_cast<std::chrono::seconds>(metrics.uptime).count());
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void HandleStatusHistory(App& app, http::Request& req, http::Response& res) {
  const std::optional<int64_t> since = ParseInt(req.Query("since"));
  const uint32_t after =
      since && *since > 0 ? static_cast<uint32_t>(std::min<int64_t>(*since, UINT32_MAX)) : 0;
  JsonWriter w;
  WriteJson(w, app.figures().Since(after), FigureHistory::kPeriod);
  http::JsonOutRaw(res, 200, std::move(w).str());
}

}  // namespace cobbleden::api
