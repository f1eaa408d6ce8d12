// First-run setup of a new server whose Paper jar is 50 MB, served by the
// PaperMC stand-in over HTTPS on loopback: wall time of the whole request
// (version lookup, download, SHA-256 check, durable write) and the process's
// peak resident memory during it.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "base/file_util.h"
#include "support/fake_papermc.h"
#include "support/panel_harness.h"

namespace {

using namespace cobbleden;
using namespace cobbleden::testing;

// A figure of /proc/self/status in KiB ("VmHWM:" the peak, "VmRSS:" now);
// ResetPeak starts a new peak from the current size.
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = -1;
  while (status >> key) {
    if (key == field) {
      status >> value;
      break;
    }
  }
  return value;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main() {
  constexpr uint64_t kJarBytes = 50'000'000;
  constexpr int kRuns = 3;
  TestCA ca;
  FakePaperMC paper(ca);
  const std::string jar_url = paper.AddJar("paper-bench.jar", {.size = kJarBytes});
  const std::string sha256 = FakePaperMC::Sha256Hex("paper-bench.jar", kJarBytes);

  HarnessOptions options;
  options.settings.paper_api = paper.BaseUrl();
  options.settings.ca_file = ca.ca_file();
  PanelHarness panel(options);

  std::printf("setup of a new server, %.0f MB jar over HTTPS on loopback (SHA-256 checked, fsynced)\n",
              kJarBytes / 1e6);
  int failures = 0;
  for (int run = 1; run <= kRuns; run++) {
    const std::string version = "1.21." + std::to_string(run);
    paper.SetBuilds(version, 200, FakePaperMC::BuildsBody(100 + run, jar_url, sha256));
    const std::string dir = panel.scratch().Sub("server-" + std::to_string(run));
    const std::string body = "{\"mode\":\"new\",\"serverDir\":\"" + dir + "\",\"acceptEula\":true,\"paperVersion\":\"" +
                             version + "\"}";
    ResetPeak();
    const long rss_before = StatusKiB("VmRSS:");
    auto start = std::chrono::steady_clock::now();
    HttpResult r = panel.Post("/api/setup", body);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = StatusKiB("VmHWM:");
    Result<FileInfo> jar = StatPath(JoinPath(dir, "server.jar"));
    bool ok = r.status == 200 && jar.ok() && jar->size == kJarBytes;
    if (!ok) failures++;
    std::printf("run %d: %s in %.3f s (%.0f MB/s); RSS before %ld KiB, peak during %ld KiB (+%ld KiB)\n", run,
                ok ? "ok" : "FAILED", seconds, kJarBytes / 1e6 / seconds, rss_before, peak, peak - rss_before);
    if (!ok) std::printf("  answer %d: %s\n", r.status, r.body.c_str());
  }
  return failures == 0 ? 0 : 1;
}
