// GET /api/pro/workspace with a full day of samples (2,880), as the
// operations view asks for it: 500 sequential requests over HTTP, then the
// parts of the answer timed on their own in the panel's process (the
// companion gate, the record copy, the folder listings, the JSON), so a
// slow answer can be told from a busy machine.
//
//   ninja -C build bench && build/bench/workspace_answer [requests]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "backup/backups.h"
#include "base/file_util.h"
#include "base/json_writer.h"
#include "bench_support.h"
#include "bridge/companion_jar.h"
#include "bridge/presence.h"
#include "ops/pro_policy.h"
#include "ops/workspace.h"
#include "ops/worlds.h"
#include "support/panel_harness.h"

using namespace cobbleden;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Ms;
using bench::Percentile;
using bench::LoadAverage;

}  // namespace

int main(int argc, char** argv) {
  // A count below 10, or an argument that is not a number (atoi gives 0), becomes 10; with no
  // argument it is 500.
  const int requests = argc > 1 ? std::max(10, atoi(argv[1])) : 500;
  bench::KeepOutsideAddressesOnLoopback();
  Result<std::string> scratch = MakeTempDir("cobbleden-bench-ws-");
  if (!scratch.ok()) return 1;
  const std::string server = JoinPath(*scratch, "server");
  for (const char* world : {"world", "world_nether", "world_the_end"}) {
    (void)MakeDirs(JoinPath(server, world));
    (void)WriteFileDurably(JoinPath(JoinPath(server, world), "level.dat"), "level");
  }
  (void)WriteFileDurably(JoinPath(server, "server.properties"), "server-port=9\n");

  testing::HarnessOptions o;
  o.config = [&](Config& cfg) {
    cfg.first_run_done = true;
    cfg.server_dir = server;
    cfg.server_software = "paper";
    cfg.minecraft_version = "1.21.4";
    // The same port as in the server.properties written above, so the two records of it agree.
    cfg.server_port = 9;
  };
  // A day between cycles is far longer than the run, so no periodic cycle of the operations loop
  // should fall due among the timed requests.
  o.app = [](AppOptions& a) { a.ops_period = std::chrono::hours(24); };
  testing::PanelHarness harness(o);
  if (harness.Post("/api/pro/bridge/install", R"({"confirm":true})").status != 200) {
    fprintf(stderr, "companion install failed\n");
    return 1;
  }
  App& app = harness.app();
  app.pro().WithLocked([](ProData& d) {
    // Replaces whatever samples the record held with identical ones up to the limit, so each
    // answer carries the largest history. The memory figures are 1 GiB (1 << 30) and 40 GiB.
    d.samples.assign(kMaxProSamples, ProSample{Now(), 12.5, 1ull << 30, 40ull << 30, 19.9, 3.2, true});
  });
  // A few archives in the library, as after some days of scheduled backups.
  const std::string backups = app.pro().BackupDir(DefaultProPolicy(), server);
  // The source world holds one five-byte level.dat, so the archives are tiny: the listing timed
  // below reflects the number of files, not their size.
  for (int i = 0; i < 10; i++) (void)CreateBackup(JoinPath(server, "world"), backups, "bench");

  const double load_before = LoadAverage();
  std::vector<double> http_ms;
  size_t bytes = 0;
  for (int i = 0; i < requests; i++) {
    const auto t = Clock::now();
    testing::HttpResult ws = harness.Get("/api/pro/workspace");
    // The time is taken before the status is checked, so it covers the whole request and nothing
    // of the checks after it.
    http_ms.push_back(Ms(Clock::now() - t));
    bytes = ws.body.size();
    if (ws.status != 200) {
      fprintf(stderr, "workspace: %d %s\n", ws.status, ws.body.c_str());
      return 1;
    }
  }

  // The map sorts by name, which would put the indented sub-parts first; this list keeps the order
  // of first use for printing.
  std::vector<std::string> order;
  std::map<std::string, std::vector<double>> parts;
  auto timed = [&](const std::string& name, const std::function<void()>& fn) {
    // Must come before parts[name] below, which creates the entry: after that the name would count
    // as known and never reach the printed list.
    if (!parts.count(name)) order.push_back(name);
    const auto t = Clock::now();
    fn();
    parts[name].push_back(Ms(Clock::now() - t));
  };
  for (int i = 0; i < 100; i++) {
    timed("companion gate (jar digest)", [&] { (void)BridgeInstalled(server, CompanionJar()); });
    Workspace ws;
    // Fills the ws that the JSON step of the same round writes out, so this must run first. The
    // three indented parts after it time pieces of this work again on their own; they are not to
    // be added to its figure.
    timed("LoadWorkspace (copy, listings)", [&] { ws = app.pro().LoadWorkspace(server); });
    timed("  record copy", [&] { (void)app.pro().Copy(); });
    timed("  backup listing", [&] { (void)ListBackups(backups); });
    timed("  world listing", [&] { (void)WorldInventory(server); });
    timed("JSON of the workspace", [&] { (void)ToJson(ws); });
  }

  printf("GET /api/pro/workspace, 2,880 samples, %d requests: median %.2f ms  p99 %.2f ms  max %.2f ms  "
         "(%zu bytes; goal p99 < 20 ms)\n",
         requests, Percentile(http_ms, 0.5), Percentile(http_ms, 0.99), Percentile(http_ms, 1.0), bytes);
  printf("parts, in this process (100 each):\n");
  for (const std::string& name : order) {
    const std::vector<double>& v = parts[name];
    printf("  %-34s median %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", name.c_str(), Percentile(v, 0.5),
           Percentile(v, 0.99), Percentile(v, 1.0));
  }
  printf("load average (1 min) before %.2f, after %.2f\n", load_before, LoadAverage());
  (void)RemoveAll(*scratch);
  return 0;
}
