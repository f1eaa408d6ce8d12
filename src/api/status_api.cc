/*
 * Gathers configuration, process state, host figures and live facts into one JSON answer, and
 * hands out the recorded figures that follow a given number. The status handler copies each source
 * into a local first, then uses the same locals for the health notes and the answer, so both speak
 * of the same values.
 */
#include "api/handlers.h"

#include <algorithm>
#include <cstdint>

#include "base/strings.h"
#include "panel/health_notes.h"
#include "platform/host_figures.h"
#include "setup/first_run.h"

namespace cobbleden::api {

void HandleStatus(App& app, http::Request& req, http::Response& res) {
  const Config cfg = app.config().Get();
  ServerProcess& process = app.process();
  const bool running = process.Running();
  const int pid = process.PID();
  // The change counter joins pid and configuration in the LiveKey below, so the live facts are
  // asked for this state of the process, not an earlier one.
  const uint64_t process_changes = process.Changes();
  const ServerProcess::Metrics metrics = process.GetMetrics();
  const SystemStats stats = app.stats().Get(pid, cfg);
  // Everything here is copied from memory: the host figures and the live
  // facts (ping, folder, address) are collected in the background.
  const LiveFacts live = app.live().Get(LiveKey::Of(pid, process_changes, cfg));
  // Refers into the local copy, so it stays valid until the handler returns.
  const PingStatus& ping = live.ping;

  HealthFacts facts;
  facts.first_run_done = cfg.first_run_done;
  facts.folder_exists = live.folder_exists;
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

  JsonWriter w;
  w.BeginObject();
  w.Key("config");
  WriteJson(w, cfg);
  w.Field("dataDir", app.data_dir());
  w.Key("health").BeginArray();
  for (const HealthNote& n : notes) WriteJson(w, n);
  w.EndArray();
  w.Field("lastExitError", metrics.exit_error);
  w.Field("localAddress", live.local_address);
  w.Key("minecraft");
  WriteJson(w, ping);
  w.Field("mspt", metrics.mspt);
  w.Field("pid", pid);
  w.Field("platform", platform::HostOS());
  w.Field("requiredJava", facts.required_java);
  w.Field("running", running);
  w.Field("serverFolderExists", facts.folder_exists);
  w.Field("serverOwned", live.owned);
  w.Key("system");
  WriteJson(w, stats);
  w.Field("tps", metrics.tps);
  // Whole seconds, cut off rather than rounded: 59.9 seconds is sent as 59.
  w.Key("uptimeSeconds")
      .Int(std::chrono::duration_cast<std::chrono::seconds>(metrics.uptime).count());
  // What a start needs, so the page can say why Start is off.
  w.Field("serverJarExists", live.jar_exists);
  w.Field("eulaAccepted", live.eula_accepted);
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void HandleStatusHistory(App& app, http::Request& req, http::Response& res) {
  // Text that is no number, zero and negative values all give 0. Larger ones are capped before the
  // cast: 5000000000 becomes 4294967295. Without the cap 4294967296 would wrap to 0 and look as if
  // no "since" had been sent.
  const std::optional<int64_t> since = ParseInt(req.Query("since"));
  const uint32_t after =
      since && *since > 0 ? static_cast<uint32_t>(std::min<int64_t>(*since, UINT32_MAX)) : 0;
  JsonWriter w;
  WriteJson(w, app.figures().Since(after), FigureHistory::kPeriod);
  http::JsonOutRaw(res, 200, std::move(w).str());
}

}  // namespace cobbleden::api
