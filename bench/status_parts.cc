// Where the status answer's time goes: the browser's pattern (one status
// request every 5 seconds, the host figures refreshing in between), and at
// each round every part of the status handler timed on its own, in the
// panel's process, right after the request over HTTP and a control request
// for a browser file.
//
//   ninja -C build bench && build/bench/status_parts [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench_support.h"
#include "api/handlers.h"
#include "base/file_util.h"
#include "base/json_writer.h"
#include "bench_panel.h"
#include "network/local_addresses.h"
#include "panel/health_notes.h"
#include "server/ping.h"
#include "setup/first_run.h"
#include "setup/ownership.h"

using namespace cobbleden;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Percentile;

}  // namespace

// Runs the panel inside this process, so that the same App can be asked over HTTP and also have
// its parts called directly. Each round passes its steps through one timing helper, which files
// the milliseconds under the step's name; the table at the end is built from those lists. Later
// steps use what earlier ones fetched: the configuration gives the port, folder and version, the
// process id goes into the stats, and stats and ping end up in the JSON, so the order of the steps
// matters.
int main(int argc, char** argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 24;
  bench::BenchPanel panel;
  if (!panel.Start()) return 1;
  App& app = panel.app();
  std::vector<std::string> order;
  std::map<std::string, std::vector<double>> times;
  auto timed = [&](const std::string& name, const std::function<void()>& fn) {
    // The map sorts by name, so order remembers when each part was first timed and the table
    // follows the sequence of a round.
    if (!times.count(name)) order.push_back(name);
    const auto t0 = Clock::now();
    fn();
    times[name].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  };
  auto get = [&](const char* path) {
    // A new client each time means a new connection, so the HTTP figures include connecting.
    httplib::Client client("127.0.0.1", panel.port());
    httplib::Result r = client.Get(path);
    if (!r || r->status != 200) fprintf(stderr, "%s failed\n", path);
  };
  get("/api/status");  // the first refresh
  const auto start = Clock::now();
  for (int i = 1; i <= rounds; i++) {
    // Rounds are due at fixed distances from start, so the time a round takes does not add up:
    // round 3 is due at 15 s however long the first two took. The default 24 rounds last about two
    // minutes.
    std::this_thread::sleep_until(start + std::chrono::seconds(5) * i);
    timed("GET /api/status over HTTP", [&] { get("/api/status"); });
    timed("GET /app.js over HTTP (control)", [&] { get("/app.js"); });
    timed("HandleStatus called directly", [&] {
      http::Request req = http::Request::ForTest("GET", "/api/status");
      http::Response res;
      api::HandleStatus(app, req, res);
    });
    Config cfg;
    timed("config Get", [&] { cfg = app.config().Get(); });
    int pid = 0;
    timed("process Running+PID", [&] { (void)app.process().Running(); pid = app.process().PID(); });
    ServerProcess::Metrics metrics;
    timed("process GetMetrics", [&] { metrics = app.process().GetMetrics(); });
    SystemStats stats;
    timed("stats Get", [&] { stats = app.stats().Get(pid, cfg); });
    PingStatus ping;
    timed("MinecraftPing", [&] { ping = MinecraftPing("127.0.0.1", cfg.server_port); });
    timed("folder stat", [&] { (void)StatPath(cfg.server_dir); });
    // The facts are filled in outside the timed step, so copying the stats is not charged to the
    // health notes.
    HealthFacts facts;
    facts.stats = stats;
    facts.minecraft_version = cfg.minecraft_version;
    timed("RequiredJava+BuildHealthNotes", [&] {
      facts.required_java = RequiredJava(cfg.minecraft_version);
      (void)BuildHealthNotes(facts);
    });
    timed("IsPanelOwnedServerDir", [&] { (void)IsPanelOwnedServerDir(cfg.server_dir); });
    timed("LocalIPv4s", [&] { (void)LocalIPv4s(); });
    timed("JSON of config+stats+ping", [&] {
      JsonWriter w;
      w.BeginObject();
      w.Key("config");
      WriteJson(w, cfg);
      w.Key("minecraft");
      WriteJson(w, ping);
      w.Key("system");
      WriteJson(w, stats);
      w.EndObject();
      (void)std::move(w).str();
    });
  }
  printf("%d rounds, one every 5 s\n", rounds);
  printf("%-36s %9s %9s %9s\n", "part", "p50 ms", "p90 ms", "max ms");
  // With a rounds argument of 0, or one that atoi cannot read, no step was timed and the table is
  // only its header.
  for (const std::string& name : order) {
    const std::vector<double>& v = times[name];
    printf("%-36s %9.3f %9.3f %9.3f\n", name.c_str(), Percentile(v, 0.5), Percentile(v, 0.9),
           Percentile(v, 1.0));
  }
  return 0;
}
