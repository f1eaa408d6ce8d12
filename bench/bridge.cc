// The companion bridge: the presence check (pairing read, jar hashed and
// compared with the embedded one) for a usual and a large jar; the bridge
// status (presence plus one "/status" request to a loopback stand-in
// answering a snapshot of 20 players); and GET /api/pro/bridge over HTTP,
// as the browser asks it, with the real companion answering in the fake
// Paper server (two players) — 1,000 sequential calls each.
//
//   ninja -C build bench && build/bench/bridge
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <httplib.h>

#include "bench_support.h"
#include "base/file_util.h"
#include "bridge/bridge_status.h"
#include "bridge/companion_jar.h"
#include "bridge/pairing.h"
#include "bridge/presence.h"
#include "support/fake_companion.h"
#include "support/game_server.h"
#include "support/subprocess.h"

using namespace cobbleden;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Ms;
using bench::Percentile;

// Times each call of f on its own rather than the whole loop, so that a slow outlier shows up in
// p99 and max. With 1,000 runs Percentile picks sorted index 500 for the median and 990 for p99;
// for 1.0 it computes index 1000 and clamps it to 999, the slowest run.
template <typename F>
void Measure(const char* what, int runs, F&& f) {
  std::vector<double> ms;
  ms.reserve(size_t(runs));
  for (int i = 0; i < runs; ++i) {
    Clock::time_point t = Clock::now();
    f();
    ms.push_back(Ms(Clock::now() - t));
  }
  std::printf("%-44s median %.3f ms  p99 %.3f ms  max %.3f ms\n", what, Percentile(ms, 0.5),
              Percentile(ms, 0.99), Percentile(ms, 1.0));
}

// Builds the JSON by hand, with 36 filled slots per player, so 20 players carry 720 inventory
// entries. The world's own player count is a literal 20, which matches the argument main passes.
std::string Snapshot(int players) {
  std::string s = "{\"ready\":true,\"bridgeVersion\":\"0.1.0\",\"capturedAt\":1765800000000,"
                  "\"serverVersion\":\"git-Paper-196 (MC: 1.21.4)\",\"players\":[";
  for (int i = 0; i < players; ++i) {
    // The fixed prefix is 24 characters and the padded index 12, so the text takes 37 bytes with
    // its terminator.
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "0f7b3c1e-8a3d-4c55-9d1e-%012d", i);
    if (i) s += ",";
    s += "{\"uuid\":\"" + std::string(uuid) + "\",\"name\":\"Player" + std::to_string(i) +
         "\",\"world\":\"world\",\"health\":20.0,\"food\":20,\"level\":3,\"inventory\":[";
    for (int k = 0; k < 36; ++k) {
      if (k) s += ",";
      s += "{\"slot\":" + std::to_string(k) + ",\"type\":\"STONE\",\"amount\":64}";
    }
    s += "]}";
  }
  s += "],\"worlds\":[{\"name\":\"world\",\"environment\":\"NORMAL\",\"time\":6000,\"storm\":false,"
       "\"players\":20,\"chunks\":900,\"entities\":4000}],\"plugins\":[]}";
  return s;
}

}  // namespace

int main() {
  Result<std::string> dir = MakeTempDir("cobbleden-bench-bridge-");
  if (!dir.ok()) return 1;
  const std::string token = *NewBridgeToken();
  cobbleden::testing::FakeCompanion companion(token);
  companion.SetSnapshot(Snapshot(20));
  if (!MakeDirs(DirName(BridgePairPath(*dir))).ok() || !MakeDirs(DirName(BridgeJarPath(*dir))).ok())
    return 1;
  if (!WriteFileDurably(BridgePairPath(*dir), EncodeBridgePairFile({companion.port(), token})).ok())
    return 1;

  for (size_t size : {size_t(16) << 10, size_t(1) << 20}) {
    std::string jar(size, 'x');
    // The same bytes go to disk and into the check, so the comparison has to succeed; filler will
    // do, as no server loads this file.
    if (!WriteFileDurably(BridgeJarPath(*dir), jar).ok()) return 1;
    char what[64];
    std::snprintf(what, sizeof what, "presence check, %zu KiB jar", size >> 10);
    Measure(what, 1000, [&] {
      if (!BridgeInstalled(*dir, jar)) std::abort();
    });
    // Runs for the small jar only, which keeps the hashing share of the status figure low.
    if (size == (size_t(16) << 10)) {
      Measure("bridge status, plugin answering (20 players)", 1000, [&] {
        if (!CollectBridgeStatus(*dir, jar, true).live) std::abort();
      });
    }
  }
  (void)RemoveAll(*dir);

  // The route, with the real plugin answering.
  if (cobbleden::testing::FakePaperJar().empty()) {
    std::printf("bridge route: skipped, no fake Paper server jar\n");
    return 0;
  }
  const int game_port = cobbleden::testing::FindFreePortRun(1);
  cobbleden::testing::PanelHarness panel(cobbleden::testing::SupervisedPanel(game_port, [](Config& c) {
    c.server_software = "paper";
    c.minecraft_version = "1.21.4";
  }));
  // The folder's path comes from the panel's config, so the panel has to exist first; both are
  // given the same game port.
  cobbleden::testing::PrepareServerFolder(panel.app().config().Get().server_dir, game_port, {{"players", "Alice,Bob"}});
  // The order matters: the plugin must be in place before the server starts and loads its plugins.
  if (panel.Post("/api/pro/bridge/install", "{\"confirm\":true}").status != 200 ||
      panel.Post("/api/server/start").status != 200) {
    std::fprintf(stderr, "install or start failed\n");
    return 1;
  }
  httplib::Client client("127.0.0.1", panel.port());
  client.set_keep_alive(true);
  // A failed request gives a null result, tested before the body is read. The search expects the
  // JSON without a space after the colon.
  auto connected = [&] {
    httplib::Result r = client.Get("/api/pro/bridge");
    return r && r->body.find("\"connected\":true") != std::string::npos;
  };
  // Keeps server start-up out of the figures.
  if (!cobbleden::testing::WaitUntil(connected)) {
    std::fprintf(stderr, "the companion did not connect\n");
    return 1;
  }
  Measure("GET /api/pro/bridge, real companion answering", 1000, [&] {
    if (!connected()) std::abort();
  });
  (void)panel.Post("/api/server/stop");
  cobbleden::testing::WaitUntil([&] { return !panel.app().process().Running(); });
  return 0;
}
