// An update check of 40 managed plugins against the Modrinth stand-in over
// HTTPS on loopback: wall time of the whole request, with the stand-in
// answering at once and with a simulated round trip per API request (as a
// distant service would), and the most requests that were in flight at
// once. Each plugin has a newer release, so every notice says "available".
#include <chrono>
#include <cstdio>
#include <string>

#include "base/file_util.h"
#include "base/strings.h"
#include "plugins/manifest.h"
#include "support/fake_modrinth.h"
#include "support/panel_harness.h"

using namespace cobbleden;
using namespace cobbleden::testing;

int main() {
  constexpr int kPlugins = 40;
  constexpr int kRuns = 3;
  TestCA ca;
  FakeModrinth modrinth(ca);
  HarnessOptions options;
  options.settings = modrinth.Settings();
  options.config = [](Config& c) {
    c.server_software = "paper";
    c.minecraft_version = "1.21.1";
  };
  PanelHarness panel(options);
  const std::string dir = panel.app().config().Get().server_dir;
  MakeDirs(JoinPath(dir, "plugins"), 0755).IgnoreError();
  if (panel.Post("/api/pro/bridge/install", R"({"confirm":true})").status != 200) {
    std::fprintf(stderr, "companion install failed\n");
    return 1;
  }

  ManagedPluginManifest manifest;
  for (int i = 0; i < kPlugins; i++) {
    const std::string id = StrFormat("BENCH%04d", i);
    const std::string jar = StrFormat("bench-%d.jar", i);
    auto release = [&](const std::string& v, const std::string& date) {
      return FakeVersion{.id = id + "-" + v,
                         .version_number = v,
                         .date_published = date,
                         .files = {FakeFile{StrFormat("bench-%d-%s.jar", i, v.c_str()), "jar " + id + v}}};
    };
    modrinth.AddProject(id, {release("1.0", "2024-01-01T00:00:00Z"), release("1.1", "2024-06-01T00:00:00Z")});
    WriteTestFile(JoinPath(dir, "plugins/" + jar), "jar " + id + "1.0");
    ManagedPluginRecord r;
    r.project_id = id;
    r.project_title = "Bench plugin " + std::to_string(i);
    r.version_id = id + "-1.0";
    r.version_number = "1.0";
    r.filename = jar;
    manifest[id] = r;
  }
  if (!SaveManagedPluginManifest(dir, manifest).ok()) return 1;

  std::printf("update check of %d managed plugins against the Modrinth stand-in (HTTPS, loopback)\n", kPlugins);
  int failures = 0;
  for (int delay_ms : {0, 100}) {
    modrinth.SetApiDelay(std::chrono::milliseconds(delay_ms));
    for (int run = 1; run <= kRuns; run++) {
      auto start = std::chrono::steady_clock::now();
      HttpResult r = panel.Post("/api/plugins/updates/check");
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      int available = 0;
      const Json answer = r.json();
      if (r.status == 200 && answer.contains("updates")) {
        for (const Json& n : answer["updates"]) available += n.value("available", false) ? 1 : 0;
      }
      const bool ok = r.status == 200 && available == kPlugins;
      if (!ok) failures++;
      std::printf("round trip %3d ms, run %d: %s in %.3f s (%d updates available)\n", delay_ms, run,
                  ok ? "ok" : "FAILED", seconds, available);
      if (!ok) std::printf("  answer %d: %.300s\n", r.status, r.body.c_str());
    }
  }
  std::printf("most API requests in flight at once: %d (limit 4)\n", modrinth.MaxConcurrentApiRequests());
  return failures == 0 ? 0 : 1;
}
