// Figures about the host for the dashboard: processor load, memory, free
// space where the server lives, and the game server's own memory. Reading
// them starts no child process.
#ifndef COBBLEDEN_PLATFORM_HOST_FIGURES_H_
#define COBBLEDEN_PLATFORM_HOST_FIGURES_H_

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace cobbleden::platform {

struct HostFigures {
  double cpu_percent = 0;  // average load of all processors since the previous reading
  uint64_t memory_total = 0;
  uint64_t memory_free = 0;  // available to new programs without swapping
  uint64_t disk_total = 0;   // the file system that holds the server folder
  uint64_t disk_free = 0;    // space an ordinary user may still use there
  uint64_t server_memory = 0;  // resident memory of the game server, 0 without one
};

// The processor time counters of the whole machine.
struct CpuSample {
  uint64_t busy = 0;
  uint64_t total = 0;
};

// Reads host figures. The processor load is the change of the machine's
// counters between two readings, so the source keeps the previous one (the
// first reading compares against the moment of construction). Safe to call
// from several threads.
class HostFigureSource {
 public:
  HostFigureSource();
  // Every figure that cannot be read stays 0. pid <= 0 means no server.
  HostFigures Collect(const std::string& server_dir, int pid);

 private:
  std::mutex mu_;
  std::optional<CpuSample> previous_;  // guarded by mu_
};

// Logical processors this process may run on.
int UsableCpuCount();
// The operating system and the panel's processor architecture in Go's
// naming ("linux"; "amd64", "arm64", ...).
std::string HostOS();
std::string HostArch();

// Parsers of the kernel's files, for tests.
std::optional<CpuSample> ParseProcStat(std::string_view text);
double CpuPercentBetween(const CpuSample& before, const CpuSample& after);
// MemTotal and MemAvailable of /proc/meminfo, in bytes.
bool ParseMeminfo(std::string_view text, uint64_t* total, uint64_t* available);
// VmRSS of /proc/PID/status, in bytes.
std::optional<uint64_t> ParseStatusRss(std::string_view text);

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_HOST_FIGURES_H_
