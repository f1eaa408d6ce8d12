// Panel host figures: start-up to the ready line, idle memory, event-hub
// publish cost, and console-stream delivery to ten browsers.
//
//   ninja -C build bench && build/bench/panel_host
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "api/routes.h"
#include "base/file_util.h"
#include "base/strings.h"
#include "events/event_hub.h"
#include "panel/app.h"

using namespace cobbleden;
using Clock = std::chrono::steady_clock;

// Spawns the real panel twenty times, timing each start and reading the first one's memory from
// /proc. It then drives an EventHub directly, with no readers and then with ten, and last runs the
// whole App in this process while ten loopback sockets count the events they receive. The parts
// run one after another, each joining its threads or reaping its panels before it returns, so none
// loads the machine while another is measured. environ passes this process's environment on to the
// spawned panels.
extern char** environ;

namespace {

using bench::Ms;

// The 6 is the length of "VmRSS:"; atol then skips the blanks and stops at the unit, so "VmRSS:
// 9216 kB" gives 9216. A result of -1 means the status file could not be read or held no such
// line.
long RssKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
  }
  return -1;
}

// Starts the panel and gives the time to its ready line; leaves it running.
double StartPanel(const std::string& data_dir, pid_t* pid_out) {
  Config c = DefaultConfig();
  c.panel_port = bench::FreePort();
  (void)WriteFileDurably(JoinPath(data_dir, "config.json"), ToJson(c, 2) + "\n");
  int p[2];
  if (pipe(p) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  posix_spawn_file_actions_addclose(&fa, p[0]);
  std::string bin = COBBLEDEN_BINARY;
  std::vector<char*> argv = {bin.data(), const_cast<char*>("-no-browser"),
                             const_cast<char*>("-data-dir"), const_cast<char*>(data_dir.c_str()),
                             nullptr};
  auto t0 = Clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  // The parent's copy of the write end has to be closed before reading: while it stayed open, a
  // panel that died early or never started would leave read waiting forever instead of returning
  // 0.
  close(p[1]);
  std::string out;
  char buf[512];
  // The phrase can be split between two reads, so the search covers everything gathered so far.
  while (out.find("ready at") == std::string::npos) {
    ssize_t n = read(p[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  auto t1 = Clock::now();
  close(p[0]);
  *pid_out = pid;
  return Ms(t1 - t0);
}

void StopPanel(pid_t pid) {
  if (pid <= 0) return;  // never started: kill(-1) would reach every process
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

void StartupAndMemory() {
  std::vector<double> times;
  long rss = 0;
  for (int i = 0; i < 20; i++) {
    std::string dir = *MakeTempDir("bench-startup-");
    pid_t pid = -1;
    times.push_back(StartPanel(dir, &pid));
    if (i == 0) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      rss = RssKb(pid);
    }
    StopPanel(pid);
    (void)RemoveAll(dir);
  }
  // Sorting puts the best run first and the worst last; index 20 / 2 = 10 is the upper of the two
  // middle runs.
  std::sort(times.begin(), times.end());
  printf("start-up to ready line: median %.1f ms, best %.1f ms, worst %.1f ms (20 runs)\n",
         times[times.size() / 2], times.front(), times.back());
  printf("idle resident memory:   %.1f MB\n", rss / 1024.0);
}

void PublishCost(int listeners) {
  EventHub hub(600, size_t(listeners));
  std::atomic<bool> done{false};
  std::atomic<long> received{0};
  std::vector<std::thread> readers;
  std::vector<std::unique_ptr<EventHub::Subscription>> subs;
  // All subscriptions exist before the first Publish, so each listener is due every line and n *
  // listeners is the right total for the percentage.
  for (int i = 0; i < listeners; i++) subs.push_back(hub.Subscribe().value());
  for (int i = 0; i < listeners; i++) {
    readers.emplace_back([&, i] {
      std::vector<ConsoleLinePtr> batch;
      // Drain the way the console stream does: take what queued up, then
      // gather for 2 ms.
      while (!done.load()) {
        batch.clear();
        size_t n = subs[size_t(i)]->queue().PopAll(&batch, std::chrono::milliseconds(50));
        received += long(n);
        if (n) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  const int n = 2000000;
  const std::string text = "[12:00:00 INFO]: Preparing spawn area: 42% — a typical console line of Paper";
  auto t0 = Clock::now();
  for (int i = 0; i < n; i++) hub.Publish(text, "info");
  // The clock stops before done is set, so joining the readers is not timed. Lines a reader has
  // not popped when it leaves its loop do not count: 15,000,000 received of 2,000,000 x 10 prints
  // as 75.0%.
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
  done = true;
  for (auto& t : readers) t.join();
  printf("publish, %2d listeners:   %.0f ns per line, flat out (%.1f%% of the deliveries reached the readers)\n",
         listeners, ns, listeners ? 100.0 * received.load() / (double(n) * listeners) : 0.0);
}

int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  std::string req = "GET /api/console/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  send(fd, req.data(), req.size(), 0);
  return fd;
}

void StreamDelivery() {
  std::string dir = *MakeTempDir("bench-sse-");
  AppOptions opts;
  opts.data_dir_override = dir;
  opts.test_listen_port = 0;
  opts.install_routes = api::InstallRoutes;
  static std::ostringstream sink;
  opts.out = &sink;
  auto app = std::move(App::New(opts)).value();
  std::thread run([&] { (void)app->Run(false); });
  app->WaitUntilServing();
  // The app was given port 0, so the real port is read from the digits after the URL's last colon,
  // once the app is serving.
  int port = atoi(app->url().substr(app->url().rfind(':') + 1).c_str());

  const int clients = 10;
  std::atomic<bool> done{false};
  // Atomics cannot be moved, so the vector gets its full size at once and must not grow. Each
  // reader adds to its own slot while measure resets and sums them from the main thread.
  std::vector<std::atomic<long>> counts(clients);
  std::vector<std::thread> readers;
  for (int i = 0; i < clients; i++) {
    readers.emplace_back([&, i] {
      int fd = Connect(port);
      char buf[1 << 16];
      std::string carry;
      while (!done.load()) {
        // The 50 ms limit brings a reader without traffic back to check done; blocked in recv, it
        // could keep the final join waiting.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        // Count event separators ("}\n\n" ends every event).
        carry.append(buf, size_t(n));
        size_t pos = 0, found = 0;
        while ((pos = carry.find("\"}\n\n", pos)) != std::string::npos) {
          found++;
          pos += 4;
        }
        counts[size_t(i)] += long(found);
        carry = carry.size() > 4 ? carry.substr(carry.size() - 4) : carry;
      }
      close(fd);
    });
  }
  while (app->events().listener_count() < size_t(clients)) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  const std::string text = "[12:00:00 INFO]: UUID of player Steve is 069a79f4-44e9-4726-a5be-fca90e38aaf5";
  // Paced at 20,000 lines per second (200,000 deliveries per second across
  // ten browsers) for two seconds, then flat out for one.
  auto measure = [&](const char* label, int rate) {
    for (auto& c : counts) c = 0;
    const auto length = std::chrono::seconds(rate ? 2 : 1);
    auto t0 = Clock::now();
    long published = 0;
    while (Clock::now() - t0 < length) {
      if (rate) {
        // Due times count from t0, not from the previous line, so a late wake-up is made good by
        // publishing at once until the schedule is met. At 20,000 lines/s the step is 50,000 ns,
        // so the fourth line (published = 3) is due 150 µs after t0.
        auto due = t0 + std::chrono::nanoseconds(long(1e9 / rate) * published);
        if (Clock::now() < due) {
          std::this_thread::sleep_until(due);
        }
      }
      app->events().Publish(text, "info");
      published++;
    }
    // Taken before the 300 ms pause, which gives events still on their way time to be counted
    // without stretching the period the rates are divided by.
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long delivered = 0;
    for (auto& c : counts) delivered += c.load();
    printf("console stream, %s: published %.0f lines/s, 10 browsers received %.0f lines/s together (%.1f%% of the deliveries)\n",
           label, published / secs, delivered / secs, 100.0 * delivered / (double(published) * clients));
  };
  measure("paced 20k/s", 20000);
  measure("flat out   ", 0);
  done = true;
  for (auto& t : readers) t.join();
  // Shutdown comes before the join, because the run thread stays inside Run while the app is
  // serving.
  app->Shutdown();
  run.join();
  (void)RemoveAll(dir);
}

}  // namespace

int main() {
  StartupAndMemory();
  PublishCost(0);
  PublishCost(10);
  StreamDelivery();
  return 0;
}
