/*
 * Collects the host's figures on Linux from /proc, statvfs and the scheduler's affinity mask.
 * Collect reads each /proc file whole and hands the text to parsers that touch no files, so tests
 * can feed them fixed strings. Only the processor load depends on an earlier call, through
 * previous_; the other figures are read afresh.
 */
#include "platform/host_figures.h"

#include <sched.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "base/file_util.h"
#include "base/strings.h"

namespace cobbleden::platform {

namespace {

std::optional<CpuSample> ReadCpuSample() {
  // The first line is all this needs; 4 KiB holds it on any machine.
  Result<std::string> text = ReadFileLimited("/proc/stat", 1 << 20);
  if (!text.ok()) return std::nullopt;
  return ParseProcStat(*text);
}

// The value of "Key:" in a /proc file of "Key:   value kB" lines, in bytes.
std::optional<uint64_t> KibField(std::string_view text, std::string_view key) {
  for (std::string_view rest = text; !rest.empty();) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // A last line without a newline leaves rest empty, which ends the loop.
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    // The colon must follow the key directly, so a longer key with the same beginning does not
    // match. The size check keeps the index in range.
    if (!StartsWith(line, key) || line.size() <= key.size() || line[key.size()] != ':') continue;
    std::string_view value = TrimView(line.substr(key.size() + 1));
    if (EndsWith(value, " kB")) value = TrimView(value.substr(0, value.size() - 3));
    std::optional<int64_t> n = ParseInt(value);
    // The first line with the key decides: a bad number there ends the search.
    if (!n || *n < 0) return std::nullopt;
    // "51200 kB" becomes 52428800 bytes.
    return uint64_t(*n) * 1024;
  }
  return std::nullopt;
}

// statvfs of the folder, or of its nearest existing parent (a server folder
// that does not exist yet still lives on some file system).
bool DiskFigures(const std::string& dir, uint64_t* total, uint64_t* free) {
  Result<std::string> abs = AbsPath(dir.empty() ? "." : dir);
  std::string path = abs.ok() ? *abs : dir;
  // Climbs one parent at a time: /a/b, then /a, then /. It stops at the first path statvfs
  // accepts, or at one that is its own parent.
  for (int depth = 0; depth < 256; depth++) {
    struct statvfs st {};
    // Block counts are in units of f_frsize. f_bavail leaves out the blocks reserved for root.
    if (statvfs(path.c_str(), &st) == 0) {
      *total = uint64_t(st.f_blocks) * st.f_frsize;
      *free = uint64_t(st.f_bavail) * st.f_frsize;
      return true;
    }
    std::string parent = DirName(path);
    if (parent == path) break;
    path = parent;
  }
  return false;
}

}  // namespace

std::optional<CpuSample> ParseProcStat(std::string_view text) {
  size_t nl = text.find('\n');
  std::string_view line = text.substr(0, nl);
  // The space after "cpu" selects the line for the whole machine, not "cpu0" and its like.
  if (!StartsWith(line, "cpu ")) return std::nullopt;
  std::vector<std::string> fields = Split(TrimView(line.substr(4)), " ");
  std::vector<uint64_t> values;
  for (const std::string& f : fields) {
    if (f.empty()) continue;
    std::optional<int64_t> v = ParseInt(f);
    if (!v || *v < 0) return std::nullopt;
    values.push_back(uint64_t(*v));
  }
  // Idle is the fourth column and must be there; the later ones are optional.
  if (values.size() < 4) return std::nullopt;
  // user nice system idle iowait irq softirq steal (guest time is already
  // counted in user and nice).
  CpuSample s;
  for (size_t i = 0; i < values.size() && i < 8; i++) s.total += values[i];
  // Waiting for I/O counts as idle. For "100 0 50 800 50" the total is 1000, idle 850 and busy
  // 150.
  uint64_t idle = values[3] + (values.size() > 4 ? values[4] : 0);
  s.busy = s.total - idle;
  return s;
}

bool ParseMeminfo(std::string_view text, uint64_t* total, uint64_t* available) {
  std::optional<uint64_t> t = KibField(text, "MemTotal");
  std::optional<uint64_t> a = KibField(text, "MemAvailable");
  // Neither output is written unless both values were found.
  if (!t || !a) return false;
  *total = *t;
  *available = *a;
  return true;
}

std::optional<uint64_t> ParseStatusRss(std::string_view text) { return KibField(text, "VmRSS"); }

HostFigureSource::HostFigureSource() : previous_(ReadCpuSample()) {}

HostFigures HostFigureSource::Collect(const std::string& server_dir, int pid) {
  HostFigures f;
  if (std::optional<CpuSample> now = ReadCpuSample()) {
    // The sample is read before locking, so mu_ is held only to compare and replace previous_.
    std::lock_guard lock(mu_);
    if (previous_) f.cpu_percent = CpuPercentBetween(*previous_, *now);
    previous_ = now;
  }
  if (Result<std::string> meminfo = ReadFileLimited("/proc/meminfo", 1 << 20); meminfo.ok()) {
    ParseMeminfo(*meminfo, &f.memory_total, &f.memory_free);
  }
  // The result can be ignored because the outputs keep their 0 on failure.
  DiskFigures(server_dir, &f.disk_total, &f.disk_free);
  if (pid > 0) {
    Result<std::string> status = ReadFileLimited(StrFormat("/proc/%d/status", pid), 1 << 20);
    if (status.ok()) f.server_memory = ParseStatusRss(*status).value_or(0);
  }
  return f;
}

int UsableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The mask respects limits set on this process. The call fails if the kernel's mask is larger
  // than cpu_set_t, and then the online count is used.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on error, so callers get at least 1.
  return n > 0 ? int(n) : 1;
}

std::string HostOS() { return "linux"; }

std::string HostArch() {
  // The panel's own architecture, as Go names it.
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Little-endian only: a big-endian build ends at "unknown".
  return "ppc64le";
#elif defined(__s390x__)
  return "s390x";
#else
  return "unknown";
#endif
}

}  // namespace cobbleden::platform
