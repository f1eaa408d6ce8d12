// The automation loop's cost per idle cycle, in CPU time of the calling
// thread: the companion missing; installed with nothing scheduled; and
// installed with a restart scheduled far ahead and 40 broadcast buttons on
// intervals (the game server stopped, so nothing is sent). 2,000 cycles
// each, driven directly (the loop's own thread runs one every 15 s).
//
//   ninja -C build bench && build/bench/automation_loop
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "bridge/companion_jar.h"
#include "bridge/pairing.h"
#include "panel/app.h"

using namespace cobbleden;

namespace {

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void Measure(const char* what, App& app, int cycles) {
  std::vector<double> ms;
  ms.reserve(size_t(cycles));
  for (int i = 0; i < cycles; ++i) {
    const double t = ThreadCpuMs();
    app.automation_loop().RunCycle();
    ms.push_back(ThreadCpuMs() - t);
  }
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double m : ms) sum += m;
  std::printf("%-52s mean %.3f ms  median %.3f ms  p99 %.3f ms CPU per cycle\n", what,
              sum / double(ms.size()), ms[ms.size() / 2], ms[size_t(double(ms.size()) * 0.99)]);
}

}  // namespace

int main() {
  Result<std::string> dir = MakeTempDir("cobbleden-bench-automation-");
  if (!dir.ok()) return 1;
  Config c = DefaultConfig();
  c.first_run_done = true;
  c.server_dir = JoinPath(*dir, "server");
  (void)MakeDirs(c.server_dir);
  (void)WriteFileDurably(JoinPath(*dir, "config.json"), ToJson(c, 2) + "\n");
  AppOptions options;
  options.data_dir_override = *dir;
  Result<std::unique_ptr<App>> made = App::New(std::move(options));
  if (!made.ok()) {
    std::fprintf(stderr, "automation_loop: %s\n", made.status().message().c_str());
    return 1;
  }
  App& app = **made;
  const int cycles = 2000;

  Measure("companion missing", app, cycles);

  BridgePair pair{25999, std::string(64, 'a')};
  (void)MakeDirs(DirName(BridgePairPath(c.server_dir)));
  (void)MakeDirs(DirName(BridgeJarPath(c.server_dir)));
  (void)WriteFileDurably(BridgePairPath(c.server_dir), EncodeBridgePairFile(pair), 0600);
  (void)WriteFileDurably(BridgeJarPath(c.server_dir), CompanionJar(), 0644);
  std::printf("companion jar: %zu bytes\n", CompanionJar().size());
  Measure("companion installed, nothing scheduled", app, cycles);

  (void)app.automation().PutSettings({true, 10080, {}});
  std::vector<BroadcastTemplate> buttons;
  for (int i = 0; i < 40; ++i) {
    buttons.push_back({"b" + std::to_string(i), "Button " + std::to_string(i),
                       "Message {server} at {time}", "gold", false, 30});
  }
  (void)app.broadcasts().Save(c.server_dir, buttons);
  app.automation_loop().RunCycle();  // the one update check (no updater wired here)
  Measure("restart scheduled, 40 interval buttons", app, cycles);

  made->reset();
  (void)RemoveAll(*dir);
  return 0;
}
