// Panel memory with a running game server and an open console stream: the
// real panel executable supervises the fake Paper server, which prints
// 100,000 lines while a browser-like client reads the event stream and
// polls the status. Reports the panel's resident memory (now and peak).
//
//   ninja -C build bench && build/bench/panel_rss
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <httplib.h>

#include "base/file_util.h"
#include "bench_support.h"
#include "base/strings.h"
#include "config/config.h"
#include "platform/host_figures.h"
#include "platform/process.h"

using namespace cobbleden;
using bench::FakePaperJar;
using bench::FreePort;
using bench::Memory;
using bench::WaitFor;
using Clock = std::chrono::steady_clock;

namespace {


}  // namespace

// Writes a server folder and a panel configuration into a temporary directory, spawns the panel on
// them and drives it purely over HTTP, as a browser would. Memory is read from outside by process
// id at three points: idle, once the console history shows the server is up, and after the flood
// and ten status polls. A second thread holds the event stream open from before the server starts
// until the end, so the later two readings include the cost of serving it. The console history
// tells the main thread when each phase is over.
int main() {
  Result<std::string> dir = MakeTempDir("cobbleden-bench-rss-");
  if (!dir.ok()) return 1;
  const std::string server = JoinPath(*dir, "server");
  const std::string data = JoinPath(*dir, "data");
  const int game_port = FreePort(), panel_port = FreePort();
  // The same number goes into the fake server's settings and into the closing line waited for
  // below, "FLOOD DONE 100000", so the two cannot drift apart.
  constexpr int kFlood = 100000;
  (void)MakeDirs(server);
  (void)MakeDirs(data);
  (void)WriteFileDurably(JoinPath(server, "eula.txt"), "eula=true\n");
  (void)WriteFileDurably(JoinPath(server, "server.properties"),
                         StrFormat("server-port=%d\n", game_port));
  (void)WriteFileDurably(JoinPath(server, "fake-paper.properties"),
                         StrFormat("flood-lines=%d\nstart-delay-ms=1000\n", kFlood));
  Config c = DefaultConfig();
  c.first_run_done = true;
  c.server_dir = server;
  c.jar_file = FakePaperJar();
  c.min_memory_mb = c.max_memory_mb = 512;
  c.server_port = game_port;
  c.panel_port = panel_port;
  (void)WriteFileDurably(JoinPath(data, "config.json"), ToJson(c, 2) + "\n");

  // Every outside address on a closed loopback port.
  bench::KeepOutsideAddressesOnLoopback();
  Result<std::unique_ptr<platform::ChildProcess>> panel = platform::ChildProcess::Spawn(
      {COBBLEDEN_BINARY, {"-no-browser", "-data-dir", data}, *dir});
  if (!panel.ok()) {
    fprintf(stderr, "%s\n", panel.status().message().c_str());
    return 1;
  }
  const int pid = (*panel)->pid();
  httplib::Client client("127.0.0.1", panel_port);
  client.set_read_timeout(60, 0);
  if (!WaitFor([&] { return bool(client.Get("/api/config")); })) return 1;
  printf("panel idle: RSS %ld KiB\n", Memory(pid).first);

  // A browser: the console stream open all along.
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> stream_bytes{0};
  // The stream's Get does not return while the stream is open, so it needs a client of its own;
  // the status and history requests could not share one with it.
  httplib::Client stream_client("127.0.0.1", panel_port);
  stream_client.set_read_timeout(600, 0);
  std::thread stream([&] {
    stream_client.Get("/api/console/events", [&](const char*, size_t n) {
      stream_bytes += n;
      return !stop.load();
    });
  });

  httplib::Result started = client.Post("/api/server/start", "", "application/json");
  if (!started || started->status != 200) {
    fprintf(stderr, "start failed\n");
    return 1;
  }
  // A failed request counts as "not there yet", so WaitFor simply asks again.
  auto history_has = [&](const std::string& what) {
    httplib::Result h = client.Get("/api/console/history");
    return h && Contains(h->body, what);
  };
  WaitFor([&] { return history_has("Done ("); });
  auto [rss_running, hwm_running] = Memory(pid);
  WaitFor([&] { return history_has(StrFormat("FLOOD DONE %d", kFlood)); });
  for (int i = 0; i < 10; i++) client.Get("/api/status");
  auto [rss_after, hwm_after] = Memory(pid);
  printf("panel with the server running and a console stream open: RSS %ld KiB\n", rss_running);
  // The goal is only printed for comparison, as 15 * 1024 = 15360 KiB; going over it does not
  // change the exit code.
  printf("after a %d-line flood through the stream and status polls: RSS %ld KiB, peak %ld KiB "
         "(goal < 15 MB = %d KiB); stream carried %llu bytes\n",
         kFlood, rss_after, hwm_after, 15 * 1024, (unsigned long long)stream_bytes.load());

  client.Post("/api/server/stop", "", "application/json");
  // The callback sees stop only when more data arrives, and by returning false ends the request.
  // On a quiet stream it would not run, so stream_client.stop() closes the connection as well;
  // without that, join could wait for the read timeout of 600 s.
  stop = true;
  stream_client.stop();
  stream.join();
  (void)(*panel)->Kill();
  (*panel)->Wait();
  (void)RemoveAll(*dir);
  return 0;
}
