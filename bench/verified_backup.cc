// Verified backups and the operations loop, measured on a server folder
// made by make_server_fixture.py:
//   - a verified backup (archive + complete read-back) through
//     POST /api/pro/backups/create, against `zip -r -q -6` + `unzip -tq`;
//   - verification alone through POST /api/pro/backups/verify, against
//     `unzip -tq` of the same archive;
//   - the processor time of one idle cycle of the operations loop
//     (companion installed, server stopped, 2,880 samples to save), and of
//     the host-figure refresh a real 30-second cycle adds;
//   - GET /api/pro/workspace with 2,880 samples, 500 sequential calls.
//
// The folder is changed: the companion is installed into it.
//   python3 make_server_fixture.py --out /tmp/fixture --size-mb 1024
//   ninja -C build bench && build/bench/verified_backup /tmp/fixture
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/strings.h"
#include "host/stats.h"
#include "support/panel_harness.h"

using namespace cobbleden;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

double ThreadCpuMs() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Wall seconds of a shell command (fails the benchmark when it fails).
double Shell(const std::string& command) {
  Clock::time_point t = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return Seconds(Clock::now() - t);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("skipped: give a server folder made by make_server_fixture.py\n");
    return 0;
  }
  const std::string fixture = AbsPath(argv[1]).value();
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;

  testing::HarnessOptions o;
  o.config = [&](Config& c) {
    c.server_dir = fixture;
    c.server_software = "paper";
    c.minecraft_version = "1.21.4";
  };
  o.app = [](AppOptions& a) { a.ops_period = std::chrono::hours(24); };
  testing::PanelHarness panel(o);
  if (panel.Post("/api/pro/bridge/install", R"({"confirm":true})").status != 200) {
    std::fprintf(stderr, "companion install failed\n");
    return 1;
  }
  const std::string scratch = panel.scratch().path();

  std::vector<double> create, verify, unzip_ours;
  std::string name;
  int64_t size = 0;
  for (int i = 0; i < runs; i++) {
    Clock::time_point t = Clock::now();
    testing::HttpResult made = panel.Post("/api/pro/backups/create");
    create.push_back(Seconds(Clock::now() - t));
    if (made.status != 200) {
      std::fprintf(stderr, "create: %s\n", made.body.c_str());
      return 1;
    }
    name = made.json()["name"];
    size = made.json()["size"];
    t = Clock::now();
    if (panel.Post("/api/pro/backups/verify", "{\"name\":\"" + name + "\"}").status != 200) return 1;
    verify.push_back(Seconds(Clock::now() - t));
  }
  const std::string archive = JoinPath(panel.app().pro().BackupDir(
                                           panel.app().pro().Policy(fixture), fixture),
                                       name);
  for (int i = 0; i < runs; i++) unzip_ours.push_back(Shell("unzip -tq '" + archive + "' >/dev/null"));

  std::vector<double> zip_make, zip_test;
  const std::string zip_out = JoinPath(scratch, "reference.zip");
  for (int i = 0; i < runs; i++) {
    RemoveFile(zip_out).IgnoreError();
    zip_make.push_back(Shell("cd '" + fixture + "' && zip -r -q -6 '" + zip_out + "' ."));
    zip_test.push_back(Shell("unzip -tq '" + zip_out + "' >/dev/null"));
  }
  const int64_t zip_size = int64_t(StatPath(zip_out)->size);

  // One idle cycle: the record holds a full day of samples.
  panel.app().pro().WithLocked([](ProData& d) {
    d.samples.assign(kMaxProSamples, ProSample{Now(), 12.5, 1ull << 30, 40ull << 30, 19.9, 3.2, true});
  });
  const int cycles = 200;
  double cpu0 = ThreadCpuMs();
  Clock::time_point t = Clock::now();
  for (int i = 0; i < cycles; i++) panel.app().ops_loop().RunCycle();
  const double cycle_wall_ms = Seconds(Clock::now() - t) * 1e3 / cycles;
  const double cycle_cpu_ms = (ThreadCpuMs() - cpu0) / cycles;
  const Config cfg = panel.app().config().Get();
  cpu0 = ThreadCpuMs();
  for (int i = 0; i < 20; i++) {
    StatsCache fresh;
    fresh.Get(0, cfg);
  }
  const double refresh_cpu_ms = (ThreadCpuMs() - cpu0) / 20;

  std::vector<double> ws_ms;
  size_t ws_bytes = 0;
  for (int i = 0; i < 500; i++) {
    t = Clock::now();
    testing::HttpResult ws = panel.Get("/api/pro/workspace");
    ws_ms.push_back(Seconds(Clock::now() - t) * 1e3);
    ws_bytes = ws.body.size();
  }

  std::printf("fixture %s, %d runs\n", fixture.c_str(), runs);
  std::printf("verified backup (create + read-back, API)  median %.2f s   archive %.1f MB\n", Median(create),
              double(size) / 1e6);
  std::printf("zip -r -q -6 + unzip -tq                    median %.2f s   archive %.1f MB\n",
              Median(zip_make) + Median(zip_test), double(zip_size) / 1e6);
  std::printf("verify alone (API)                          median %.2f s\n", Median(verify));
  std::printf("unzip -tq of the same archive               median %.2f s\n", Median(unzip_ours));
  std::printf("unzip -tq of zip's archive                  median %.2f s\n", Median(zip_test));
  std::printf("idle loop cycle, 2,880 samples saved        cpu %.2f ms  wall %.2f ms per cycle\n", cycle_cpu_ms,
              cycle_wall_ms);
  std::printf("  plus host-figure refresh (once a cycle)   cpu %.2f ms\n", refresh_cpu_ms);
  std::printf("GET /api/pro/workspace, 2,880 samples       median %.2f ms  p99 %.2f ms  max %.2f ms  (%zu bytes)\n",
              Percentile(ws_ms, 0.5), Percentile(ws_ms, 0.99), Percentile(ws_ms, 1.0), ws_bytes);
  return 0;
}
