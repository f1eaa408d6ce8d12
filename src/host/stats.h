// Host statistics for the dashboard and the operations loop: processor,
// memory and disk figures, the game server's memory, and whether a usable
// Java runtime is present. StatsCache collects them in the background, once
// every 8 seconds however many browsers poll, and readers only take the
// latest figures, so no reader waits for a child process (the Java check)
// once the first figures exist. The Java check itself, a whole JVM start,
// runs again only when the Java file may have changed.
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
#include "base/stop_signal.h"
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

// What tells whether the Java a path names may have changed: the file the
// path resolves to (a bare name looked up on PATH, links followed to the
// end), its size and modification time. `file` is "" when there is none.
struct JavaFileStamp {
  std::string file;
  uint64_t size = 0;
  int64_t modified_ns = 0;

  bool operator==(const JavaFileStamp&) const = default;
};
// Looks at the file only; starts nothing.
JavaFileStamp StampJava(const std::string& java_path);

class StatsCache {
 public:
  static constexpr std::chrono::seconds kPeriod{8};

  // Where the figures come from (tests substitute their own). `java` starts
  // a child process; `java_stamp` only looks at the file, and the Java
  // check runs again only when the configured path or its stamp changed,
  // or when the last check found no usable Java although the file is there.
  struct Sources {
    std::function<platform::HostFigures(const std::string& server_dir, int pid)> figures;
    std::function<JavaInfo(const std::string& java_path)> java;
    std::function<JavaFileStamp(const std::string& java_path)> java_stamp = StampJava;
  };
  // What a background refresh reads: the game server's pid (0 when stopped)
  // and the configuration (only ServerDir and JavaPath are used).
  struct Inputs {
    std::function<int()> pid;
    std::function<Config()> config;
  };

  // Reads the host.
  StatsCache();
  explicit StatsCache(Sources sources);
  StatsCache(const StatsCache&) = delete;
  StatsCache& operator=(const StatsCache&) = delete;

  // The latest figures. Only before the first refresh has finished does
  // this wait: for the refresh under way, or for one of its own with `pid`
  // and `cfg`. After that it never collects anything.
  SystemStats Get(int pid, const Config& cfg);

  // The refresher: collects the host figures now and then every `period` until
  // `stop` closes, and at once when the game server's pid changes (checked
  // every `pid_check`), so a server that starts or stops shows its memory
  // on the next poll. Run it on one thread of its own; it lowers that
  // thread's priority (and so the Java check's).
  void RunRefresher(const Inputs& inputs, StopSignal& stop,
                    std::chrono::milliseconds period = kPeriod,
                    std::chrono::milliseconds pid_check = std::chrono::milliseconds(250));

 private:
  // Collects and publishes one set of figures. Caller holds refresh_mu_.
  void Refresh(int pid, const Config& cfg);

  // Constant after construction.
  std::unique_ptr<platform::HostFigureSource> host_;
  Sources sources_;

  std::mutex refresh_mu_;  // held across a refresh; one at a time
  // The last Java check and what it was made for; guarded by refresh_mu_.
  bool java_checked_ = false;
  std::string java_path_;
  JavaFileStamp java_stamp_;
  JavaInfo java_;

  std::mutex mu_;  // held only to copy the figures in or out
  // Guarded by mu_.
  bool have_ = false;
  SystemStats value_;
};

}  // namespace cobbleden

#endif  // COBBLEDEN_HOST_STATS_H_
