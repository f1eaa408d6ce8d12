// Verified backups and the operations loop, measured on a server folder
// made by make_server_fixture.py. The backups go through the real panel
// executable, started on its own, so its memory is the panel's alone:
//   - a verified backup (archive + complete read-back) through
//     POST /api/pro/backups/create of a stopped server, against
//     `zip -r -q -6` + `unzip -tq`, with the panel's peak resident memory
//     during each backup (the peak is reset just before it);
//   - verification alone through POST /api/pro/backups/verify, against
//     `unzip -tq` of the same archive;
//   - "pause saving" with the fake Paper server running in the folder: the
//     time between its "Automatic saving is now disabled" and "... enabled"
//     lines on the console stream, against the archive time above;
// and, in this process (a full day of samples needs the record in hand):
//   - the processor time of one idle cycle of the operations loop
//     (companion installed, server stopped, 2,880 samples kept), and of the
//     host-figure refresh a real 30-second cycle adds;
//   - GET /api/pro/workspace with 2,880 samples, 500 sequential calls.
//
// The folder is changed: the companion is installed into it, and an
// eula.txt and a fake-paper.properties are written (server.properties is
// put back as it was).
//   python3 make_server_fixture.py --out /tmp/fixture --size-mb 1024
//   ninja -C build bench && build/bench/verified_backup /tmp/fixture [runs]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "base/file_util.h"
#include "base/strings.h"
#include "bench_support.h"
#include "config/config.h"
#include "host/stats.h"
#include "ops/pro_policy.h"
#include "platform/process.h"
#include "support/panel_harness.h"

using namespace cobbleden;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Percentile;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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

// Starts the peak resident memory of a process afresh.
void ResetPeak(int pid) {
  if (FILE* f = std::fopen(StrFormat("/proc/%d/clear_refs", pid).c_str(), "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

httplib::Result PostJson(httplib::Client& c, const std::string& path, const std::string& body = "{}") {
  return c.Post(path.c_str(), body, "application/json");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("skipped: give a server folder made by make_server_fixture.py\n");
    return 0;
  }
  const std::string fixture = AbsPath(argv[1]).value();
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  bench::KeepOutsideAddressesOnLoopback();

  Result<std::string> scratch_dir = MakeTempDir("cobbleden-bench-vb-");
  if (!scratch_dir.ok()) return 1;
  const std::string scratch = *scratch_dir;
  const std::string data = JoinPath(scratch, "data");
  (void)MakeDirs(data);
  const int game_port = bench::FreePort(), panel_port = bench::FreePort();
  const std::string properties = JoinPath(fixture, "server.properties");
  const std::string original_properties = ReadFile(properties).value_or("");
  (void)WriteFileDurably(properties, StrFormat("server-port=%d\nmotd=bench\n", game_port));
  (void)WriteFileDurably(JoinPath(fixture, "eula.txt"), "eula=true\n");
  (void)WriteFileDurably(JoinPath(fixture, "fake-paper.properties"), "colour-codes=none\n");
  Config c = DefaultConfig();
  c.first_run_done = true;
  c.server_dir = fixture;
  c.server_software = "paper";
  c.minecraft_version = "1.21.4";
  c.jar_file = bench::FakePaperJar();
  c.min_memory_mb = c.max_memory_mb = 256;
  c.server_port = game_port;
  c.panel_port = panel_port;
  (void)WriteFileDurably(JoinPath(data, "config.json"), ToJson(c, 2) + "\n");

  Result<std::unique_ptr<platform::ChildProcess>> panel = platform::ChildProcess::Spawn(
      {COBBLEDEN_BINARY, {"-no-browser", "-data-dir", data}, scratch});
  if (!panel.ok()) {
    std::fprintf(stderr, "%s\n", panel.status().message().c_str());
    return 1;
  }
  const int pid = (*panel)->pid();
  httplib::Client client("127.0.0.1", panel_port);
  client.set_read_timeout(600, 0);
  client.set_write_timeout(600, 0);
  if (!bench::WaitFor([&] { return bool(client.Get("/api/config")); })) return 1;
  httplib::Result installed = PostJson(client, "/api/pro/bridge/install", R"({"confirm":true})");
  if (!installed || installed->status != 200) {
    std::fprintf(stderr, "companion install failed\n");
    return 1;
  }
  const long idle_rss = bench::Memory(pid).first;

  // Verified backups of the stopped server, each with its own peak memory.
  std::vector<double> create, verify, unzip_ours;
  long peak_kib = 0;
  std::string name;
  double size = 0;
  for (int i = 0; i < runs; i++) {
    ResetPeak(pid);
    Clock::time_point t = Clock::now();
    httplib::Result made = PostJson(client, "/api/pro/backups/create");
    create.push_back(Seconds(Clock::now() - t));
    peak_kib = std::max(peak_kib, bench::Memory(pid).second);
    if (!made || made->status != 200) {
      std::fprintf(stderr, "create: %s\n", made ? made->body.c_str() : "no answer");
      return 1;
    }
    const Json answer = Json::parse(made->body);
    name = answer["name"];
    size = answer["size"];
    t = Clock::now();
    httplib::Result checked = PostJson(client, "/api/pro/backups/verify", Json{{"name", name}}.dump());
    verify.push_back(Seconds(Clock::now() - t));
    if (!checked || checked->status != 200) return 1;
  }
  const std::string archive = JoinPath(ProDir(DefaultProPolicy(), fixture, data), name);
  for (int i = 0; i < runs; i++) unzip_ours.push_back(Shell("unzip -tq " + bench::Quote(archive) + " >/dev/null"));

  std::vector<double> zip_make, zip_test;
  const std::string zip_out = JoinPath(scratch, "reference.zip");
  for (int i = 0; i < runs; i++) {
    RemoveFile(zip_out).IgnoreError();
    zip_make.push_back(Shell("cd " + bench::Quote(fixture) + " && zip -r -q -6 " + bench::Quote(zip_out) + " ."));
    zip_test.push_back(Shell("unzip -tq " + bench::Quote(zip_out) + " >/dev/null"));
  }
  const double zip_size = double(StatPath(zip_out)->size);
  RemoveFile(zip_out).IgnoreError();

  // "Pause saving" with the game server running: the window is read off
  // the console stream, as a browser sees it.
  httplib::Result policy = client.Put("/api/pro/workspace", R"({"keepBackups":100,"backupMode":"pause-saving"})",
                                      "application/json");
  if (!policy || policy->status != 200) {
    std::fprintf(stderr, "policy: %s\n", policy ? policy->body.c_str() : "no answer");
    return 1;
  }
  std::atomic<bool> stop_stream{false};
  std::atomic<int64_t> off_ns{0}, on_ns{0};
  httplib::Client stream_client("127.0.0.1", panel_port);
  stream_client.set_read_timeout(900, 0);
  std::thread stream([&] {
    stream_client.Get("/api/console/events", [&](const char* d, size_t n) {
      const std::string_view chunk(d, n);
      const int64_t now = Clock::now().time_since_epoch().count();
      if (chunk.find("Automatic saving is now disabled") != std::string_view::npos) off_ns = now;
      if (chunk.find("Automatic saving is now enabled") != std::string_view::npos) on_ns = now;
      return !stop_stream.load();
    });
  });
  double pause_window = -1, pause_create = -1;
  long pause_peak = -1;
  httplib::Result started = PostJson(client, "/api/server/start");
  auto history_has = [&](const std::string& what) {
    httplib::Result h = client.Get("/api/console/history");
    return h && Contains(h->body, what);
  };
  if (!started || started->status != 200 || !bench::WaitFor([&] { return history_has("Done ("); })) {
    std::fprintf(stderr, "the fake server did not start\n");
  } else {
    ResetPeak(pid);
    Clock::time_point t = Clock::now();
    httplib::Result made = PostJson(client, "/api/pro/backups/create");
    pause_create = Seconds(Clock::now() - t);
    pause_peak = bench::Memory(pid).second;
    if (!made || made->status != 200) std::fprintf(stderr, "pause create: %s\n", made ? made->body.c_str() : "-");
    bench::WaitFor([&] { return on_ns.load() != 0; }, 30);
    if (off_ns && on_ns) pause_window = double(on_ns - off_ns) / 1e9;
    PostJson(client, "/api/server/stop");
    bench::WaitFor([&] { return history_has("Closing Server"); }, 60);
  }
  stop_stream = true;
  stream_client.stop();
  stream.join();
  (void)(*panel)->Kill();
  (*panel)->Wait();
  (void)WriteFileDurably(properties, original_properties);

  // In this process: the idle cycle and the workspace answer.
  testing::HarnessOptions o;
  o.config = [&](Config& cfg) {
    cfg.server_dir = fixture;
    cfg.server_software = "paper";
    cfg.minecraft_version = "1.21.4";
  };
  o.app = [](AppOptions& a) { a.ops_period = std::chrono::hours(24); };
  testing::PanelHarness harness(o);
  harness.app().pro().WithLocked([](ProData& d) {
    d.samples.assign(kMaxProSamples, ProSample{Now(), 12.5, 1ull << 30, 40ull << 30, 19.9, 3.2, true});
  });
  const int cycles = 2 * int(ProState::kJournalLimit);
  double cpu0 = ThreadCpuMs();
  Clock::time_point t = Clock::now();
  for (int i = 0; i < cycles; i++) harness.app().ops_loop().RunCycle();
  const double cycle_wall_ms = Seconds(Clock::now() - t) * 1e3 / cycles;
  const double cycle_cpu_ms = (ThreadCpuMs() - cpu0) / cycles;
  // The most a single cycle costs: the one that writes the whole record.
  double worst_cpu_ms = 0;
  for (int i = 0; i < int(ProState::kJournalLimit) + 1; i++) {
    const double before = ThreadCpuMs();
    harness.app().ops_loop().RunCycle();
    worst_cpu_ms = std::max(worst_cpu_ms, ThreadCpuMs() - before);
  }
  const Config cfg = harness.app().config().Get();
  cpu0 = ThreadCpuMs();
  for (int i = 0; i < 20; i++) {
    StatsCache fresh(StatsCache::Sources{
        [](const std::string& dir, int p) { return platform::HostFigureSource().Collect(dir, p); },
        [](const std::string&) { return JavaInfo{true, "java", 17}; }});
    fresh.Get(0, cfg);
  }
  const double refresh_cpu_ms = (ThreadCpuMs() - cpu0) / 20;

  std::vector<double> ws_ms;
  size_t ws_bytes = 0;
  for (int i = 0; i < 500; i++) {
    t = Clock::now();
    testing::HttpResult ws = harness.Get("/api/pro/workspace");
    ws_ms.push_back(Seconds(Clock::now() - t) * 1e3);
    ws_bytes = ws.body.size();
  }
  (void)RemoveAll(scratch);

  std::printf("fixture %s, %d runs\n", fixture.c_str(), runs);
  std::printf("verified backup (create + read-back, API)  median %.2f s   archive %.1f MB\n", Median(create),
              size / 1e6);
  std::printf("zip -r -q -6 + unzip -tq                    median %.2f s   archive %.1f MB   ratio %.1fx\n",
              Median(zip_make) + Median(zip_test), zip_size / 1e6,
              (Median(zip_make) + Median(zip_test)) / Median(create));
  std::printf("verify alone (API)                          median %.2f s\n", Median(verify));
  std::printf("unzip -tq of the same archive               median %.2f s   ratio %.1fx\n", Median(unzip_ours),
              Median(unzip_ours) / Median(verify));
  std::printf("unzip -tq of zip's archive                  median %.2f s\n", Median(zip_test));
  std::printf("panel process RSS: idle %ld KiB, peak during a backup %ld KiB (%.1f MB)\n", idle_rss, peak_kib,
              double(peak_kib) / 1024);
  std::printf("pause saving: save-off to save-on %.2f s, whole create %.2f s, archive of the stopped server "
              "%.2f s (goal: window <= archive + 0.5 s); peak RSS %ld KiB\n",
              pause_window, pause_create, Median(create), pause_peak);
  std::printf("idle loop cycle, 2,880 samples kept         cpu %.3f ms  wall %.3f ms per cycle (mean of %d)\n",
              cycle_cpu_ms, cycle_wall_ms, cycles);
  std::printf("  worst single cycle (writes the record)    cpu %.2f ms\n", worst_cpu_ms);
  std::printf("  plus host-figure refresh (once a cycle)   cpu %.2f ms\n", refresh_cpu_ms);
  std::printf("GET /api/pro/workspace, 2,880 samples       median %.2f ms  p99 %.2f ms  max %.2f ms  (%zu bytes)\n",
              Percentile(ws_ms, 0.5), Percentile(ws_ms, 0.99), Percentile(ws_ms, 1.0), ws_bytes);
  return 0;
}
