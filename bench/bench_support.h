// Small helpers shared by the benchmarks.
#ifndef COBBLEDEN_BENCH_BENCH_SUPPORT_H_
#define COBBLEDEN_BENCH_BENCH_SUPPORT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/file_util.h"
#include "base/strings.h"

namespace cobbleden::bench {

// A loopback TCP port that was free a moment ago.
inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// The fake Paper server jar that the build puts beside the panel.
inline std::string FakePaperJar() {
  return JoinPath(DirName(COBBLEDEN_BINARY), "fake-paper/server.jar");
}

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs a shell command, giving its wall time; exits on failure.
inline double Timed(const std::string& command) {
  auto t0 = std::chrono::steady_clock::now();
  int rc = std::system(command.c_str());
  if (rc != 0) {
    fprintf(stderr, "command failed (%d): %s\n", rc, command.c_str());
    std::exit(1);
  }
  return Seconds(t0);
}

// A word for the shell.
inline std::string Quote(const std::string& s) { return "'" + ReplaceAll(s, "'", "'\\''") + "'"; }

// Polls cond every 50 ms until it holds or the time passes.
inline bool WaitFor(const std::function<bool()>& cond, int seconds = 120) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// VmRSS and VmHWM of a process, in KiB (-1 when unknown).
inline std::pair<long, long> Memory(int pid) {
  Result<std::string> status = ReadFile(StrFormat("/proc/%d/status", pid));
  long rss = -1, hwm = -1;
  if (!status.ok()) return {rss, hwm};
  for (const std::string& line : Split(*status, "\n")) {
    if (StartsWith(line, "VmRSS:")) rss = atol(line.c_str() + 6);
    if (StartsWith(line, "VmHWM:")) hwm = atol(line.c_str() + 6);
  }
  return {rss, hwm};
}

// The options of the benchmarks that work on a server fixture.
struct FixtureOptions {
  int size_mb = 1024;
  std::string fixture;  // reuse this folder instead of generating one
  std::string script = std::string(COBBLEDEN_SOURCE_DIR) + "/../shared/bench/make_server_fixture.py";
  bool keep = false;
  int rounds = 3;               // repeated measurements, where a benchmark has them
  bool ours_only = false;       // leave out the reference tools (zip, unzip)
};
// Reads --size-mb N, --fixture DIR, --script PATH, --keep, --rounds N and
// --ours-only; prints the usage line and gives false on anything else.
inline bool ParseFixtureOptions(int argc, char** argv, const char* program, FixtureOptions* o) {
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--size-mb" && has_value) {
      o->size_mb = std::atoi(argv[++i]);
    } else if (a == "--fixture" && has_value) {
      o->fixture = argv[++i];
    } else if (a == "--script" && has_value) {
      o->script = argv[++i];
    } else if (a == "--keep") {
      o->keep = true;
    } else if (a == "--rounds" && has_value) {
      o->rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--ours-only") {
      o->ours_only = true;
    } else {
      fprintf(stderr,
              "usage: %s [--size-mb N] [--fixture DIR] [--script PATH] [--keep] [--rounds N] [--ours-only]\n",
              program);
      return false;
    }
  }
  return true;
}

// Points every outside address of a panel started from here at a closed
// loopback port.
inline void KeepOutsideAddressesOnLoopback() {
  setenv("COBBLEDEN_SSDP_TARGET", "127.0.0.1:9", 1);
  setenv("COBBLEDEN_PAPER_API", "https://127.0.0.1:9", 1);
  setenv("COBBLEDEN_MODRINTH_API", "https://127.0.0.1:9", 1);
  setenv("COBBLEDEN_IP_LOOKUP_URL", "https://127.0.0.1:9/", 1);
}

// Milliseconds of a steady-clock span.
inline double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The nearest-rank percentile p (0..1) of v; 0 for no values.
inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// The one-minute load average, or -1 where the host does not tell.
inline double LoadAverage() {
  double load = -1;
  if (FILE* f = fopen("/proc/loadavg", "r")) {
    if (fscanf(f, "%lf", &load) != 1) load = -1;
    fclose(f);
  }
  return load;
}

}  // namespace cobbleden::bench

#endif  // COBBLEDEN_BENCH_BENCH_SUPPORT_H_
