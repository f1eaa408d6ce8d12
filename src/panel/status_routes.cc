/*
 * Answers the panel's status request with one JSON object that gathers configuration, process
 * state, host figures and a list of health notes. StatusRoute collects the readings, copies the
 * relevant ones into a HealthFacts and hands that to BuildHealthNotes, which does no I/O and
 * decides only from those facts. The notes and the raw readings are then written side by side, so
 * both describe the same sample.
 */
#include "panel/status_routes.h"

#include "base/file_util.h"
#include "base/strings.h"
#include "http/api.h"
#include "network/local_addresses.h"
#include "panel/app.h"
#include "platform/host_figures.h"
#include "server/ping.h"
#include "setup/ownership.h"

namespace cobbleden {

namespace {

// Picks one note for the server's state; the cases are tested from most to least specific, so
// their order matters. ONLINE needs both a running process and an answered ping: an answer on the
// port while the panel's own process is down still counts as OFFLINE.
HealthNote ServerStateNote(const HealthFacts& f) {
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(f.uptime).count();
  if (f.running && f.ping_online) {
    return {"good", StrFormat("Minecraft is ONLINE on port %d. It is ready for players.", f.server_port)};
  }
  // The uptime is cut to whole seconds, so 90.9 s counts as 90 and still reads as STARTING; the
  // warning turns into an error from 91 s.
  if (f.running && seconds > 90) {
    return {"bad", StrFormat("Java is still running, but Minecraft has not opened port %d after %lld "
                             "seconds. Check Console for the startup error.",
                             f.server_port, static_cast<long long>(seconds))};
  }
  if (f.running) {
    return {"warn", StrFormat("Minecraft is STARTING. Wait for the green ONLINE light before "
                              "connecting. Port %d is not ready yet.",
                              f.server_port)};
  }
  if (!f.last_exit_error.empty()) {
    return {"bad", "Minecraft is OFFLINE. The last Java process exited with: " + f.last_exit_error +
                       ". Open Console for details."};
  }
  return {"info",
          "Minecraft is OFFLINE. Starting the Cobbleden does not automatically start Minecraft; "
          "press Start Server when you are ready."};
}

// A blank path, a failed stat and a path that is a file all count as no folder.
bool FolderExists(const std::string& dir) {
  if (IsBlank(dir)) return false;
  Result<FileInfo> info = StatPath(dir);
  return info.ok() && info->exists && info->is_dir;
}

}  // namespace

void WriteJson(JsonWriter& w, const HealthNote& n) {
  w.BeginObject().Field("level", n.level).Field("text", n.text).EndObject();
}

// Notes come out in a fixed order: server, Java, memory, TPS. Before setup is finished the other
// checks would only report things not yet configured, so the list ends after one note.
std::vector<HealthNote> BuildHealthNotes(const HealthFacts& f) {
  std::vector<HealthNote> notes;
  if (!f.first_run_done) {
    notes.push_back({"info", "Finish the setup wizard to create or import a server."});
    return notes;
  }
  if (!f.folder_exists) {
    notes.push_back({"bad",
                     "The configured Minecraft server folder is missing. Reconnect/import it or "
                     "start fresh."});
  } else {
    notes.push_back(ServerStateNote(f));
  }
  if (f.stats.java_found) {
    notes.push_back({"good", "Java detected: " + f.stats.java_version});
  } else {
    notes.push_back({"bad", "Java was not found. Use Setup \u2192 Java Helper."});
  }
  // The first test keeps a zero total out of the division. With 1 GB free of 16 the ratio is
  // 0.0625, below 0.1, so the warning appears; with 2 GB it is 0.125 and it doesn't.
  if (f.stats.memory_total > 0 &&
      double(f.stats.memory_free) / double(f.stats.memory_total) < 0.1) {
    notes.push_back({"warn", "This computer is low on available RAM."});
  } else {
    notes.push_back({"good", "System memory has breathing room."});
  }
  // A TPS of 0 adds no note at all; 18.5 gives the lag warning and 19 is already healthy.
  if (f.tps >= 19) {
    notes.push_back({"good", "Server TPS is healthy."});
  } else if (f.tps > 0) {
    notes.push_back({"warn", StrFormat("Server TPS is %.1f; watch for lag.", f.tps)});
  }
  return notes;
}

void StatusRoute(App& app, http::Request& req, http::Response& res) {
  if (!http::Method(res, req, "GET")) return;
  const Config cfg = app.config().Get();
  ServerProcess& process = app.process();
  // Read once and used for both the health notes and the "running" field, so the two can't
  // disagree within one response.
  const bool running = process.Running();
  const int pid = process.PID();
  const ServerProcess::Metrics metrics = process.GetMetrics();
  const SystemStats stats = app.stats().Get(pid, cfg);
  PingStatus ping;
  // Until setup is done there is no server to ask, and ping keeps its default value, which is
  // still written under "minecraft".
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
  const std::vector<HealthNote> notes = BuildHealthNotes(facts);

  // Both the saved flag and the check on the folder must agree; the folder is not examined when
  // the flag is off.
  const bool owned = cfg.server_created_by_panel && IsPanelOwnedServerDir(cfg.server_dir);
  const std::vector<std::string> local = LocalIPv4s();

  // The keys are written in alphabetical order, with nested values under their own key.
  JsonWriter w;
  w.BeginObject();
  w.Key("config");
  WriteJson(w, cfg);
  w.Field("dataDir", app.data_dir());
  w.Key("health").BeginArray();
  for (const HealthNote& n : notes) WriteJson(w, n);
  w.EndArray();
  w.Field("lastExitError", metrics.exit_error);
  // The first listed address is shown, or an empty string when the host has none.
  w.Field("localAddress", local.empty() ? std::string() : local.front());
  w.Key("minecraft");
  WriteJson(w, ping);
  w.Field("mspt", metrics.mspt);
  w.Field("pid", pid);
  w.Field("platform", platform::HostOS());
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

}  // namespace cobbleden
