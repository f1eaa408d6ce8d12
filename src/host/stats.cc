/*
 * Collects host and Java figures into one cached SystemStats, so that a reader seldom waits for
 * the slow Java check. RunRefresher renews the value in a loop; Get returns the cached one and
 * calls Refresh itself only when there is none yet. Two mutexes divide the work: refresh_mu_ lets
 * one refresh run at a time and is taken first, while mu_ is held just long enough to copy the
 * value in or out.
 */
#include "host/stats.h"

#include <re2/re2.h>

#include <algorithm>
#include <system_error>

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/process.h"
#include "platform/thread_priority.h"

namespace cobbleden {

void WriteJson(JsonWriter& w, const SystemStats& s) {
  w.BeginObject()
      .Field("os", s.os)
      .Field("arch", s.arch)
      .Field("cpuCores", s.cpu_cores)
      .Field("cpuPercent", s.cpu_percent)
      .Key("memoryTotal").Uint(s.memory_total)
      .Key("memoryUsed").Uint(s.memory_used)
      .Key("memoryFree").Uint(s.memory_free)
      .Key("diskTotal").Uint(s.disk_total)
      .Key("diskFree").Uint(s.disk_free)
      .Field("javaFound", s.java_found)
      .Field("javaVersion", s.java_version)
      .Field("javaMajor", s.java_major)
      .Key("serverMemory").Uint(s.server_memory)
      .EndObject();
}

// Reads the feature version from the text of "java -version", or gives 0 when it finds none. A
// version "17.0.9" gives 17 from the first number; "1.8.0" has 1 there, so the second number, 8,
// is the answer.
int ParseJavaMajor(std::string_view output) {
  // Compiled on the first call and never destroyed, so no thread can meet a destroyed pattern
  // while the process exits.
  static const RE2* version = new RE2(R"((?i)version\s+"([0-9]+)(?:\.([0-9]+))?)");
  re2::StringPiece first, second;
  if (!RE2::PartialMatch(re2::StringPiece(output.data(), output.size()), *version, &first,
                         &second)) {
    return 0;
  }
  std::optional<int64_t> major = ParseInt(std::string_view(first.data(), first.size()));
  // The limit keeps the cast to int below within range.
  if (!major || *major > 1000000) return 0;
  if (*major == 1) {
    // "1.8.0": the old scheme puts the feature version second.
    if (second.empty()) return 0;
    std::optional<int64_t> minor = ParseInt(std::string_view(second.data(), second.size()));
    return minor && *minor <= 1000000 ? int(*minor) : 0;
  }
  return int(*major);
}

JavaInfo DetectJava(const std::string& java_path) {
  platform::ChildCommand command;
  command.program = IsBlank(java_path) ? "java" : java_path;
  command.args = {"-version"};
  platform::CapturedRun run = platform::RunCaptured(command, std::chrono::seconds(10), 64 << 10);
  JavaInfo info;
  std::string output = Trim(run.output);
  // On failure the output becomes the version text while found stays false, so whatever the
  // command printed can still be shown.
  if (!run.started || run.timed_out || !run.exit.success()) {
    info.version = output;
    return info;
  }
  info.found = true;
  info.major = ParseJavaMajor(output);
  // The first line alone; with no line break, find gives npos and substr keeps the whole text.
  info.version = output.substr(0, output.find('\n'));
  return info;
}

// Identifies the Java program by file, size and modification time, without starting it. Links are
// resolved first, so pointing a link at another installation changes the stamp. An empty file name
// means that no program was found.
JavaFileStamp StampJava(const std::string& java_path) {
  JavaFileStamp stamp;
  Result<std::string> found = platform::LookPath(IsBlank(java_path) ? "java" : java_path);
  if (!found.ok()) return stamp;
  Result<std::string> real = RealPath(*found);
  const std::string file = real.ok() ? *real : *found;
  Result<FileInfo> info = StatPath(file);
  if (!info.ok() || !info->exists) return stamp;
  stamp.file = file;
  stamp.size = info->size;
  stamp.modified_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(info->modified.time_since_epoch()).count();
  return stamp;
}

StatsCache::StatsCache() : host_(std::make_unique<platform::HostFigureSource>()) {
  // The lambda holds a plain pointer, which stays valid because host_ owns the source for as long
  // as this cache keeps it.
  platform::HostFigureSource* host = host_.get();
  sources_.figures = [host](const std::string& dir, int pid) { return host->Collect(dir, pid); };
  sources_.java = DetectJava;
}

StatsCache::StatsCache(Sources sources) : sources_(std::move(sources)) {}

SystemStats StatsCache::Get(int pid, const Config& cfg) {
  {
    std::lock_guard lock(mu_);
    if (have_) return value_;
  }
  // No figures yet: wait for the refresh under way, or make the first one.
  std::lock_guard refreshing(refresh_mu_);
  {
    // Checked again because another thread may have finished the first refresh while this one
    // waited for refresh_mu_; without this, each waiting caller would repeat it.
    std::lock_guard lock(mu_);
    if (have_) return value_;
  }
  Refresh(pid, cfg);
  std::lock_guard lock(mu_);
  return value_;
}

// Refreshes until stop closes: once per period, and sooner when the pid changes. With a period of
// 5 s and a pid_check of 1 s, a server start is noticed after about 1 s.
void StatsCache::RunRefresher(const Inputs& inputs, StopSignal& stop,
                              std::chrono::milliseconds period,
                              std::chrono::milliseconds pid_check) {
  using Clock = std::chrono::steady_clock;
  // The Java check starts a whole JVM; on a small machine it must not take
  // the processor from the threads answering the browser.
  platform::LowerThreadPriority();
  while (true) {
    const int pid = inputs.pid();
    {
      std::lock_guard refreshing(refresh_mu_);
      Refresh(pid, inputs.config());
    }
    // Counted from the end of the refresh, so a slow one delays the next instead of making
    // refreshes follow without a pause.
    const Clock::time_point due = Clock::now() + period;
    while (true) {
      const Clock::duration left = due - Clock::now();
      if (left <= Clock::duration::zero()) break;
      // Waits for the shorter of the two, so the last step does not run past the due time.
      if (stop.WaitFor(std::min<Clock::duration>(left, pid_check))) return;
      if (inputs.pid() != pid) break;
    }
  }
}

// Both callers hold refresh_mu_, which is what protects the java_ fields here; mu_ covers only
// value_ and have_. The value is published up to twice, before and after the Java check.
void StatsCache::Refresh(int pid, const Config& cfg) {
  const platform::HostFigures f = sources_.figures(cfg.server_dir, pid);
  SystemStats s;
  s.os = platform::HostOS();
  s.arch = platform::HostArch();
  s.cpu_cores = platform::UsableCpuCount();
  s.cpu_percent = f.cpu_percent;
  s.memory_total = f.memory_total;
  s.memory_free = f.memory_free;
  // The figures are unsigned, so free memory above the total would otherwise wrap to a huge
  // number.
  s.memory_used = f.memory_free <= f.memory_total ? f.memory_total - f.memory_free : 0;
  s.disk_total = f.disk_total;
  s.disk_free = f.disk_free;
  s.server_memory = f.server_memory;
  {
    // The host figures go out at once, beside the last Java check, so a
    // game server that just started shows its memory without waiting for
    // the Java check. The first figures wait for it.
    std::lock_guard lock(mu_);
    if (have_) {
      s.java_found = value_.java_found;
      s.java_version = value_.java_version;
      s.java_major = value_.java_major;
      value_ = s;
    }
  }
  // Starting a JVM costs a burst of processor time on every core, so the
  // check is repeated only when its answer may differ.
  const JavaFileStamp stamp = sources_.java_stamp(cfg.java_path);
  // Checks again after a first run, a new path or a changed program file, and also when the last
  // check failed although a file is there, since a failure such as a timeout may pass. If no
  // program was found and none is found now, nothing is started.
  if (!java_checked_ || cfg.java_path != java_path_ || !(stamp == java_stamp_) ||
      (!java_.found && !stamp.file.empty())) {
    java_ = sources_.java(cfg.java_path);
    java_checked_ = true;
    java_path_ = cfg.java_path;
    java_stamp_ = stamp;
  }
  const JavaInfo& java = java_;
  s.java_found = java.found;
  s.java_version = java.version;
  s.java_major = java.major;

  std::lock_guard lock(mu_);
  // Set only here, after the Java check, so the first value Get returns already has its Java
  // fields filled in.
  have_ = true;
  value_ = std::move(s);
}

}  // namespace cobbleden
