// Console pipeline: the fake Paper server floods 500,000 lines of 100 bytes.
// The same flood is drained once by `cat > /dev/null` and once by the
// panel's console readers (scan, publish to the event hub), and the rates
// are compared. Also reports the panel's CPU time per line.
//
//   ninja -C build bench && build/bench/console_pipeline [lines]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/file_util.h"
#include "bench_support.h"
#include "base/strings.h"
#include "config/config.h"
#include "events/event_hub.h"
#include "platform/process.h"
#include "server/process.h"

using namespace cobbleden;
using bench::FakePaperJar;
using bench::FreePort;
using Clock = std::chrono::steady_clock;

namespace {


double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Follows logs/latest.log, reading only what was added since the last look:
// the instant its text first contains `what`.
class LogWatcher {
 public:
  explicit LogWatcher(std::string path) : path_(std::move(path)) {}
  ~LogWatcher() {
    if (fd_ >= 0) close(fd_);
  }
  Clock::time_point WaitFor(const std::string& what) {
    std::string window;
    char buf[1 << 16];
    while (true) {
      if (fd_ < 0) fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      ssize_t n = fd_ >= 0 ? read(fd_, buf, sizeof buf) : 0;
      if (n > 0) {
        window.append(buf, size_t(n));
        if (window.find(what) != std::string::npos) return Clock::now();
        if (window.size() > what.size()) window.erase(0, window.size() - what.size());
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

 private:
  std::string path_;
  int fd_ = -1;
};

void PrepareFolder(const std::string& dir, int lines) {
  (void)MakeDirs(dir);
  (void)WriteFileDurably(JoinPath(dir, "eula.txt"), "eula=true\n");
  (void)WriteFileDurably(JoinPath(dir, "server.properties"),
                         StrFormat("server-port=%d\n", FreePort()));
  (void)WriteFileDurably(JoinPath(dir, "fake-paper.properties"),
                         StrFormat("flood-lines=%d\nflood-line-bytes=100\n", lines));
  (void)RemoveAll(JoinPath(dir, "logs"));
}

// The flood drained by cat: seconds from the Done line to FLOOD DONE.
double CatSeconds(const std::string& dir, int lines) {
  PrepareFolder(dir, lines);
  platform::ChildCommand command{
      "sh",
      {"-c", "exec java -Xms512M -Xmx512M -jar '" + FakePaperJar() + "' nogui | cat > /dev/null"},
      dir};
  Result<std::unique_ptr<platform::ChildProcess>> child = platform::ChildProcess::Spawn(command);
  if (!child.ok()) {
    fprintf(stderr, "%s\n", child.status().message().c_str());
    exit(1);
  }
  LogWatcher log(JoinPath(dir, "logs/latest.log"));
  Clock::time_point start = log.WaitFor("Done (");
  Clock::time_point done = log.WaitFor(StrFormat("FLOOD DONE %d", lines));
  (void)(*child)->WriteStdin("stop\n");
  (*child)->Wait();
  return std::chrono::duration<double>(done - start).count();
}

struct PanelRun {
  double seconds = 0;
  double cpu_seconds = 0;
  ServerProcess::ConsoleCounters counters;
};

bool HistoryHas(EventHub& hub, const std::string& what) {
  for (const ConsoleLine& l : hub.History()) {
    if (Contains(l.text, what)) return true;
  }
  return false;
}

// Lines the fake prints before its flood (measured by the warm-up run).
uint64_t g_lines_before_flood = 0;

// The flood drained by the panel's readers. The end is seen through the
// readers' line count (cheap to poll), checked against the history after.
PanelRun PanelSeconds(const std::string& dir, int lines, bool warm_up) {
  PrepareFolder(dir, lines);
  Config c = DefaultConfig();
  c.server_dir = dir;
  c.jar_file = FakePaperJar();
  c.min_memory_mb = 512;
  c.max_memory_mb = 512;
  ConfigStore config(JoinPath(dir, "config.json"), c);
  EventHub events(600);
  ServerProcess process(&config, &events);
  if (Status s = process.Start(); !s.ok()) {
    fprintf(stderr, "start: %s\n", s.message().c_str());
    exit(1);
  }
  LogWatcher log(JoinPath(dir, "logs/latest.log"));
  PanelRun run;
  Clock::time_point start = log.WaitFor("Done (");
  const double cpu0 = CpuSeconds();
  const std::string marker = StrFormat("FLOOD DONE %d", lines);
  if (warm_up) {
    while (!HistoryHas(events, marker)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    g_lines_before_flood = process.console_counters().lines - uint64_t(lines) - 1;
  } else {
    const uint64_t total = g_lines_before_flood + uint64_t(lines) + 1;
    while (process.console_counters().lines < total) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpu_seconds = CpuSeconds() - cpu0;
  run.counters = process.console_counters();
  if (!HistoryHas(events, marker)) fprintf(stderr, "the flood's last line was not published\n");
  (void)process.Stop();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? atoi(argv[1]) : 500000;
  Result<std::string> dir = MakeTempDir("cobbleden-bench-console-");
  if (!dir.ok()) return 1;
  const double line_mb = double(lines) * 101 / 1e6;

  // One warm-up of each, then the measured runs; the best of three counts
  // (the machine is shared).
  double cat_best = 1e9, panel_best = 1e9, cpu_per_line_best = 1e9;
  PanelRun last;
  CatSeconds(*dir, 10000);
  PanelSeconds(*dir, 10000, true);
  for (int round = 0; round < 3; round++) {
    double cat = CatSeconds(*dir, lines);
    PanelRun panel = PanelSeconds(*dir, lines, false);
    printf("round %d: cat %.3f s (%.0f lines/s), panel %.3f s (%.0f lines/s), panel CPU %.3f s\n",
           round + 1, cat, lines / cat, panel.seconds, lines / panel.seconds, panel.cpu_seconds);
    cat_best = std::min(cat_best, cat);
    if (panel.seconds < panel_best) {
      panel_best = panel.seconds;
      last = panel;
    }
    cpu_per_line_best = std::min(cpu_per_line_best, panel.cpu_seconds / lines);
  }
  printf("flood: %d lines, %.1f MB\n", lines, line_mb);
  printf("cat > /dev/null: %.3f s, %.0f lines/s\n", cat_best, lines / cat_best);
  printf("panel readers:   %.3f s, %.0f lines/s (%.0f%% of cat's rate; goal >= 90%%)\n", panel_best,
         lines / panel_best, 100.0 * cat_best / panel_best);
  printf("panel CPU per line: %.2f us (goal < 2 us)\n", cpu_per_line_best * 1e6);
  printf("lines read %llu, published %llu, hidden %llu (every line not hidden published: %s)\n",
         (unsigned long long)last.counters.lines, (unsigned long long)last.counters.published,
         (unsigned long long)last.counters.hidden,
         last.counters.published + last.counters.hidden >= last.counters.lines ? "yes" : "NO");
  (void)RemoveAll(*dir);
  return 0;
}
