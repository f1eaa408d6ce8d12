// Host statistics for the dashboard and the operations loop: processor,
// memory and disk figures, the game server's memory, and whether a usable
// Java runtime is present. StatsCache collects them at most once every 8
// seconds, however many browsers poll, and hands out the last figures in
// between.
#ifndef COBBLEDEN_HOST_STATS_H_
#define COBBLEDEN_HOST_STATS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/json_writer.h"
#include "config/config.h"
#include "platform/host_figures.h"

namespace cobbleden {

struct SystemStats {
  std::string os;
  std::string arch;
  int cpu_cores = 0;
  double cpu_percent = 0;
  uint64_t memory_total = 0;
  uint64_t memory_used = 0;  // total - free; 0 when free exceeds total
  uint64_t memory_free = 0;
  uint64_t disk_total = 0;
  uint64_t disk_free = 0;
  bool java_found = false;
  std::string java_version;  // first line of `java -version`, or its output on failure
  int java_major = 0;        // 8, 17, 21, ...; 0 when unknown
  uint64_t server_memory = 0;
};

void WriteJson(JsonWriter& w, const SystemStats& s);

struct JavaInfo {
  bool found = false;
  std::string version;
  int major = 0;
};

// The feature version in `java -version` output ("1.8.0_392" gives 8,
// "17.0.9" gives 17); 0 when there is none.
int ParseJavaMajor(std::string_view output);
// Runs `<java_path> -version` (the default "java" when the path is blank),
// for at most 10 seconds.
JavaInfo DetectJava(const std::string& java_path);

class StatsCache {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLifetime{8};

  // Where the figures come from (tests substitute their own).
  struct Sources {
    std::function<platform::HostFigures(const std::string& server_dir, int pid)> figures;
    std::function<JavaInfo(const std::string& java_path)> java;
    std::function<Clock::time_point()> clock;
  };

  // Reads the host.
  StatsCache();
  explicit StatsCache(Sources sources);
  StatsCache(const StatsCache&) = delete;
  StatsCache& operator=(const StatsCache&) = delete;

  // The cached figures, collected afresh when they are 8 seconds old or
  // older. Only ServerDir and JavaPath of the configuration are used; the
  // cache key is time alone. Concurrent callers share one refresh.
  SystemStats Get(int pid, const Config& cfg);

 private:
  // Constant after construction.
  std::unique_ptr<platform::HostFigureSource> host_;
  Sources sources_;

  std::mutex mu_;  // held across a refresh
  // Guarded by mu_.
  bool have_ = false;
  Clock::time_point at_{};
  SystemStats value_;
};

}  // namespace cobbleden

#endif  // COBBLEDEN_HOST_STATS_H_
