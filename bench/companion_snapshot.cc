// Companion snapshot capture: the real companion plugin inside the fake Paper
// server with 100 players (every inventory slot filled) and 50,000 entities.
// Each successful action makes the plugin capture a snapshot at once on the
// server thread; the fake server times every run of the plugin's tasks. The
// figures are the capture times (median, p90) after a warm-up, and the size
// of the snapshot the panel receives.
//
//   ninja -C build bench && build/bench/companion_snapshot [actions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/strings.h"
#include "bench_support.h"
#include "bridge/bridge_client.h"
#include "bridge/companion_jar.h"
#include "bridge/install.h"
#include "bridge/pairing.h"
#include "support/game_server.h"
#include "support/paper_process.h"

using namespace cobbleden;
using Clock = std::chrono::steady_clock;

namespace {

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = size_t(p * double(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  const int actions = argc > 1 ? atoi(argv[1]) : 300;
  const int warm_up = 50;
  const int players = 100;
  const int entities = 50000;
  Result<std::string> dir = MakeTempDir("cobbleden-bench-companion-");
  if (!dir.ok()) return 1;

  std::string names;
  for (int i = 0; i < players; i++) names += StrFormat("%sPlayer%03d", i ? "," : "", i);
  cobbleden::testing::PrepareServerFolder(*dir, bench::FreePort(),
                               {{"players", names},
                                {"entities", std::to_string(entities)},
                                {"full-inventories", "true"},
                                {"task-timings", "true"},
                                {"colour-codes", "none"}});
  Result<BridgeInstallReport> installed = InstallBridgeFiles(*dir, CompanionJar(), {});
  Result<BridgePair> pair = ReadBridgePair(*dir);
  if (!installed.ok() || !pair.ok()) {
    fprintf(stderr, "install failed\n");
    return 1;
  }
  Result<std::unique_ptr<cobbleden::testing::PaperProcess>> server =
      cobbleden::testing::PaperProcess::Start(bench::FakePaperJar(), *dir, "1024M");
  if (!server.ok()) {
    fprintf(stderr, "start: %s\n", server.status().message().c_str());
    return 1;
  }
  cobbleden::testing::PaperProcess& paper = **server;
  if (!paper.WaitFor(StrFormat("Player%03d joined the game", players - 1), std::chrono::seconds(60))) {
    fprintf(stderr, "the server did not come up:\n%s\n", paper.console().c_str());
    return 1;
  }
  const size_t mark = paper.console().size();

  // Sequential actions; each one captures a snapshot on the server thread.
  std::vector<double> round_trips;
  for (int i = 0; i < actions; i++) {
    Clock::time_point t0 = Clock::now();
    Result<Json> r = CallBridge(*pair, "POST", "/action?action=world-day&target=world");
    round_trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!r.ok()) {
      fprintf(stderr, "action %d: %s\n", i, r.status().message().c_str());
      return 1;
    }
  }
  std::vector<double> status_trips;
  size_t snapshot_bytes = 0;
  for (int i = 0; i < 50; i++) {
    Clock::time_point t0 = Clock::now();
    Result<Json> st = CallBridge(*pair, "GET", "/status");
    status_trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (st.ok() && i == 0) snapshot_bytes = st->dump().size();  // re-encoded by the panel
  }
  paper.Stop();

  // Every plugin task run after the players joined: the actions (each with
  // its capture) and the periodic captures.
  const std::string console = paper.console().substr(mark);
  std::regex line(R"(fake: task \d+ of Lanternlink v0\.1\.0 ran in (\d+) us)");
  std::vector<double> captures;
  for (auto it = std::sregex_iterator(console.begin(), console.end(), line); it != std::sregex_iterator(); ++it) {
    captures.push_back(std::stod((*it)[1]) / 1000.0);
  }
  if (int(captures.size()) <= warm_up) {
    fprintf(stderr, "only %zu timed captures\n", captures.size());
    return 1;
  }
  std::vector<double> measured(captures.begin() + warm_up, captures.end());
  printf("companion snapshot: %d players (41 filled slots each), %d entities in world\n", players, entities);
  printf("capture on the server thread: median %.2f ms, p90 %.2f ms, max %.2f ms (%zu captures after %d warm-up)\n",
         Percentile(measured, 0.5), Percentile(measured, 0.9), *std::max_element(measured.begin(), measured.end()),
         measured.size(), warm_up);
  printf("action round trip (incl. waiting for the next tick): median %.1f ms, p90 %.1f ms\n",
         Percentile(round_trips, 0.5), Percentile(round_trips, 0.9));
  printf("/status round trip: median %.2f ms, p90 %.2f ms; snapshot %zu bytes as decoded\n",
         Percentile(status_trips, 0.5), Percentile(status_trips, 0.9), snapshot_bytes);
  (void)RemoveAll(*dir);
  return 0;
}
