// Status endpoint: 1,000 sequential GET /api/status with the host figures
// cached and the game server stopped (after setup, so each request also
// pings the closed game port and checks the folder); and the cost of one
// refresh of the host figures (without and with the Java check).
//
//   ninja -C build bench && build/bench/status_latency
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench_support.h"
#include "base/file_util.h"
#include "host/stats.h"
#include "panel/app.h"
#include "api/routes.h"
#include "api/handlers.h"
#include "platform/host_figures.h"

using namespace cobbleden;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Ms;
using bench::Percentile;

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

}  // namespace

int main() {
  Result<std::string> dir = MakeTempDir("cobbleden-bench-status-");
  if (!dir.ok()) return 1;
  Config c = DefaultConfig();
  c.first_run_done = true;
  c.server_dir = JoinPath(*dir, "server");
  c.server_port = 9;  // nothing listens there: the ping is refused at once
  (void)MakeDirs(c.server_dir);
  (void)WriteFileDurably(JoinPath(*dir, "config.json"), ToJson(c, 2) + "\n");

  std::ostringstream out;
  AppOptions options;
  options.data_dir_override = *dir;
  options.out = &out;
  options.test_listen_port = 0;
  options.install_routes = api::InstallRoutes;
  options.settings.ssdp_target = "127.0.0.1:9";
  options.settings.paper_api = options.settings.modrinth_api = "https://127.0.0.1:9";
  options.settings.ip_lookup_url = "https://127.0.0.1:9/";
  Result<std::unique_ptr<App>> app = App::New(std::move(options));
  if (!app.ok()) return 1;
  std::thread run([&] { (void)(*app)->Run(false); });
  if (!(*app)->WaitUntilServing()) return 1;
  const std::string url = (*app)->url();
  const int port = atoi(url.substr(url.rfind(':') + 1).c_str());

  auto get = [&] {
    httplib::Client client("127.0.0.1", port);
    auto t0 = Clock::now();
    httplib::Result r = client.Get("/api/status");
    double ms = Ms(Clock::now() - t0);
    if (!r || r->status != 200) fprintf(stderr, "status request failed\n");
    return ms;
  };
  const double first = get();  // fills the cache (runs java -version)
  std::vector<double> times;
  for (int i = 0; i < 1000; i++) {
    // Keep the figures cached: the lifetime is 8 s.
    times.push_back(get());
  }
  printf("status, first request (cache refresh with the Java check): %.1f ms\n", first);
  printf("status, 1000 sequential requests: p50 %.3f ms, p99 %.3f ms, max %.3f ms (goal p99 < 2 ms)\n",
         Percentile(times, 0.5), Percentile(times, 0.99), Percentile(times, 1.0));

  // The handler alone, called in-process: its wall time and the CPU time it
  // costs (the latter does not depend on what else the machine runs).
  std::vector<double> handler_wall, handler_cpu;
  for (int i = 0; i < 1000; i++) {
    http::Request req = http::Request::ForTest("GET", "/api/status");
    http::Response res;
    auto t0 = Clock::now();
    double c0 = ThreadCpuMs();
    api::HandleStatus(**app, req, res);
    handler_cpu.push_back(ThreadCpuMs() - c0);
    handler_wall.push_back(Ms(Clock::now() - t0));
  }
  printf("status handler alone: wall p50 %.3f ms, p99 %.3f ms; CPU p50 %.3f ms, p99 %.3f ms\n",
         Percentile(handler_wall, 0.5), Percentile(handler_wall, 0.99),
         Percentile(handler_cpu, 0.5), Percentile(handler_cpu, 0.99));

  platform::HostFigureSource source;
  std::vector<double> refresh;
  for (int i = 0; i < 200; i++) {
    auto t0 = Clock::now();
    platform::HostFigures f = source.Collect(c.server_dir, getpid());
    refresh.push_back(Ms(Clock::now() - t0));
    if (f.memory_total == 0) fprintf(stderr, "no memory figures\n");
  }
  printf("host figures refresh (no child process): p50 %.3f ms, max %.3f ms (goal < 5 ms)\n",
         Percentile(refresh, 0.5), Percentile(refresh, 1.0));
  auto t0 = Clock::now();
  JavaInfo java = DetectJava("java");
  printf("Java check (java -version, once per refresh): %.1f ms (%s)\n", Ms(Clock::now() - t0),
         java.version.c_str());

  (*app)->Shutdown();
  run.join();
  app->reset();
  (void)RemoveAll(*dir);
  return 0;
}
