// Status under the browser's real pattern: one GET /api/status every 5
// seconds for 2 minutes, so the host figures (8-second period; the Java
// check only at the first refresh, as the Java file does not change) are
// refreshed between most requests. Real waits, nothing injected:
// the refresher runs on its own thread exactly as in the panel.
//
// Two clients poll in the same run, 2.5 s apart, so both meet the same
// machine:
// - kept-alive, as Chromium: one connection reused for every poll (the
//   server keeps it open between requests); this is the browser's figure;
// - a new connection for every request, as a client that never reuses one.
// Each poll is followed at once by a control request for a browser file,
// which no refresh can touch. On the new connections the two take turns at
// being the first request after the pause (the first after a pause pays for
// waking an idle machine: halted processors, cold caches; the second does
// not), so status is compared with the control in the same place. Last, the
// status handler is called directly in the panel's process, without HTTP.
//
//   ninja -C build bench && build/bench/status_poll [rounds, default 24]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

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
  printf("  %-50s n=%2zu  p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", what, v.size(),
         Percentile(v, 0.5), Percentile(v, 0.99), Percentile(v, 1.0));
}

double Get(httplib::Client& client, const char* path) {
  auto t0 = Clock::now();
  httplib::Result r = client.Get(path);
  double ms = Ms(Clock::now() - t0);
  if (!r || r->status != 200) fprintf(stderr, "%s failed: %d\n", path, r ? r->status : -int(r.error()));
  return ms;
}

// The client's local port of the connection `client` holds (0 for none):
// a new port means a new connection.
int LocalPort(const httplib::Client& client) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (client.socket() == INVALID_SOCKET ||
      getsockname(client.socket(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return 0;
  }
  return ntohs(addr.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(2, atoi(argv[1])) : 24;
  bench::BenchPanel panel;
  if (!panel.Start()) return 1;
  auto fresh = [&](const char* path) {
    httplib::Client client("127.0.0.1", panel.port());
    return Get(client, path);
  };
  httplib::Client kept("127.0.0.1", panel.port());
  kept.set_keep_alive(true);
  int connections = 0;
  int last_port = 0;
  auto count_connection = [&] {
    const int port = LocalPort(kept);
    if (port != last_port) connections++;
    last_port = port;
  };

  const double load_before = LoadAverage();
  const double first = Get(kept, "/api/status");  // may wait for the first refresh
  count_connection();
  std::vector<double> kept_status, kept_control, new_status, new_control, new_status_first,
      new_status_second, new_control_first, new_control_second, handler;
  const auto start = Clock::now();
  for (int i = 1; i <= rounds; i++) {
    std::this_thread::sleep_until(start + std::chrono::seconds(5) * i);
    kept_status.push_back(Get(kept, "/api/status"));
    count_connection();
    kept_control.push_back(Get(kept, "/app.js"));
    count_connection();

    std::this_thread::sleep_until(start + std::chrono::seconds(5) * i + std::chrono::milliseconds(2500));
    double status, control;
    if (i % 2 == 1) {
      status = fresh("/api/status");
      control = fresh("/app.js");
      new_status_first.push_back(status);
      new_control_second.push_back(control);
    } else {
      control = fresh("/app.js");
      status = fresh("/api/status");
      new_control_first.push_back(control);
      new_status_second.push_back(status);
    }
    new_status.push_back(status);
    new_control.push_back(control);

    http::Request req = http::Request::ForTest("GET", "/api/status");
    http::Response res;
    const auto t0 = Clock::now();
    api::HandleStatus(panel.app(), req, res);
    handler.push_back(Ms(Clock::now() - t0));
  }
  printf("status, first request (may wait for the first refresh): %.1f ms\n", first);
  printf("status polled every 5 s for %d s on a kept-alive connection, as the browser (%zu requests, "
         "each the first after the pause): p50 %.3f ms, p99 %.3f ms, max %.3f ms (goal p99 < 2 ms, "
         "max < 5 ms); connections used: %d\n",
         rounds * 5, kept_status.size(), Percentile(kept_status, 0.5), Percentile(kept_status, 0.99),
         Percentile(kept_status, 1.0), connections);
  printf("status on a new connection each time (%zu requests): p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
         new_status.size(), Percentile(new_status, 0.5), Percentile(new_status, 0.99),
         Percentile(new_status, 1.0));
  printf("kept-alive connection:\n");
  Line("status, first after the 5 s pause", kept_status);
  Line("control (GET /app.js), right after status", kept_control);
  printf("new connection per request (odd rounds status first, even rounds the control first):\n");
  Line("status, first after the pause", new_status_first);
  Line("control, first after the pause", new_control_first);
  Line("status, right after the control", new_status_second);
  Line("control, right after status", new_control_second);
  Line("status handler called directly (no HTTP)", handler);
  printf("each round, kept-alive status (control) | new-connection status (control):\n");
  for (size_t i = 0; i < kept_status.size(); i++) {
    printf("  %2zu: %.2f (%.2f) | %.2f (%.2f)\n", i + 1, kept_status[i], kept_control[i], new_status[i],
           new_control[i]);
  }
  printf("load average (1 min) before %.2f, after %.2f\n", load_before, LoadAverage());
  return 0;
}
