// Status under the browser's real pattern: one GET /api/status every 5
// seconds for 2 minutes, so the host figures (8-second period; the Java
// check only at the first refresh, as the Java file does not change) are
// refreshed between most requests. Real waits, nothing injected:
// the refresher runs on its own thread exactly as in the panel.
//
// Each round also sends a control request for a browser file, which no
// refresh can touch, and the two take turns at being the first request
// after the 5-second pause: the first request after a pause pays for waking
// an idle machine (halted processors, cold caches), the second does not, so
// status is compared with the control in the same place. Last, the status
// handler is called directly in the panel's process, without HTTP.
//
//   ninja -C build bench && build/bench/status_poll
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench_support.h"
#include "api/handlers.h"
#include "bench_panel.h"

using namespace cobbleden;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Ms;
using bench::Percentile;
using bench::LoadAverage;

void Line(const char* what, const std::vector<double>& v) {
  printf("  %-44s n=%2zu  p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", what, v.size(),
         Percentile(v, 0.5), Percentile(v, 0.99), Percentile(v, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(2, atoi(argv[1])) : 24;
  bench::BenchPanel panel;
  if (!panel.Start()) return 1;
  auto get = [&](const char* path) {
    httplib::Client client("127.0.0.1", panel.port());
    auto t0 = Clock::now();
    httplib::Result r = client.Get(path);
    double ms = Ms(Clock::now() - t0);
    if (!r || r->status != 200) fprintf(stderr, "%s failed: %d\n", path, r ? r->status : -int(r.error()));
    return ms;
  };
  const double load_before = LoadAverage();
  const double first = get("/api/status");  // may wait for the first refresh
  std::vector<double> status_all, control_all, status_first, status_second, control_first,
      control_second, handler;
  std::vector<std::pair<double, double>> each;
  const auto start = Clock::now();
  for (int i = 1; i <= rounds; i++) {
    std::this_thread::sleep_until(start + std::chrono::seconds(5) * i);
    double status, control;
    if (i % 2 == 1) {
      status = get("/api/status");
      control = get("/app.js");
      status_first.push_back(status);
      control_second.push_back(control);
    } else {
      control = get("/app.js");
      status = get("/api/status");
      control_first.push_back(control);
      status_second.push_back(status);
    }
    status_all.push_back(status);
    control_all.push_back(control);
    each.emplace_back(status, control);
    http::Request req = http::Request::ForTest("GET", "/api/status");
    http::Response res;
    const auto t0 = Clock::now();
    api::HandleStatus(panel.app(), req, res);
    handler.push_back(Ms(Clock::now() - t0));
  }
  printf("status, first request (may wait for the first refresh): %.1f ms\n", first);
  printf("status, every 5 s for %d s (%zu requests, refreshes in between): p50 %.3f ms, "
         "p99 %.3f ms, max %.3f ms (goal p99 < 2 ms, max < 5 ms)\n",
         rounds * 5, status_all.size(), Percentile(status_all, 0.5), Percentile(status_all, 0.99),
         Percentile(status_all, 1.0));
  printf("control (GET /app.js in the same rounds): p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
         Percentile(control_all, 0.5), Percentile(control_all, 0.99), Percentile(control_all, 1.0));
  printf("by place in the round (odd rounds status first, even rounds the control first):\n");
  Line("status, first after the 5 s pause", status_first);
  Line("control, first after the 5 s pause", control_first);
  Line("status, right after the control", status_second);
  Line("control, right after status", control_second);
  Line("status handler called directly (no HTTP)", handler);
  printf("each status ms (control ms):");
  for (const auto& [s, c] : each) printf(" %.2f (%.2f)", s, c);
  printf("\nload average (1 min) before %.2f, after %.2f\n", load_before, LoadAverage());
  return 0;
}
