// Status under the browser's real pattern: one GET /api/status every 5
// seconds for 2 minutes, so the host figures (8-second period; the Java
// check only at the first refresh, as the Java file does not change) are
// refreshed between most requests. Real waits, nothing injected:
// the refresher runs on its own thread exactly as in the panel. Each status
// request is followed by a control request for a browser file, which no
// refresh can touch: when both are slow, the machine was busy.
//
//   ninja -C build bench && build/bench/status_poll
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench_panel.h"

using namespace cobbleden;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

}  // namespace

int main() {
  bench::BenchPanel panel;
  if (!panel.Start()) return 1;
  auto get = [&](const char* path = "/api/status") {
    httplib::Client client("127.0.0.1", panel.port());
    auto t0 = Clock::now();
    httplib::Result r = client.Get(path);
    double ms = Ms(Clock::now() - t0);
    if (!r || r->status != 200) fprintf(stderr, "%s failed: %d\n", path, r ? r->status : -int(r.error()));
    return ms;
  };
  const double first = get();  // may wait for the first refresh
  std::vector<double> times, control;
  const auto start = Clock::now();
  for (int i = 1; i <= 24; i++) {
    std::this_thread::sleep_until(start + std::chrono::seconds(5) * i);
    times.push_back(get());
    control.push_back(get("/app.js"));
  }
  printf("status, first request (may wait for the first refresh): %.1f ms\n", first);
  printf("status, every 5 s for 2 min (%zu requests, refreshes in between): p50 %.3f ms, "
         "p99 %.3f ms, max %.3f ms (goal p99 < 2 ms, max < 5 ms)\n",
         times.size(), Percentile(times, 0.5), Percentile(times, 0.99), Percentile(times, 1.0));
  printf("control (GET /app.js right after each): p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
         Percentile(control, 0.5), Percentile(control, 0.99), Percentile(control, 1.0));
  printf("each status ms (control ms):");
  for (size_t i = 0; i < times.size(); i++) printf(" %.2f (%.2f)", times[i], control[i]);
  printf("\n");
  return 0;
}
