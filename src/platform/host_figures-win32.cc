/*
 * Collects the host's figures on Windows by asking Win32 directly, with no text to parse. Collect
 * turns the change since previous_ into the processor load, then fills in memory, disk and, for a
 * positive pid, the server's working set. A query that fails leaves its figure at 0.
 */
#include "platform/host_figures.h"

// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include "platform/win32_util.h"

namespace cobbleden::platform {

namespace {

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t Ticks(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// The machine's processor times. Kernel time includes idle time.
std::optional<CpuSample> ReadCpuSample() {
  FILETIME idle, kernel, user;
  if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
  CpuSample s;
  s.total = Ticks(kernel) + Ticks(user);
  // With kernel 900, of which 850 idle, and user 100, the total is 1000 and busy is 150.
  s.busy = s.total - Ticks(idle);
  return s;
}

// The drive of the server folder; a folder that does not exist (yet) is
// measured on the drive it would be on.
void DiskFigures(const std::string& server_dir, uint64_t* total, uint64_t* free) {
  std::wstring path = win32::WidePath(server_dir.empty() ? "C:\\" : server_dir);
  ULARGE_INTEGER avail{}, size{};
  if (GetDiskFreeSpaceExW(path.c_str(), &avail, &size, nullptr)) {
    *total = size.QuadPart;
    *free = avail.QuadPart;
    return;
  }
  wchar_t root[MAX_PATH];
  // The query above needs an existing directory, so the second try uses the root of the volume the
  // path belongs to.
  if (GetVolumePathNameW(path.c_str(), root, MAX_PATH) &&
      GetDiskFreeSpaceExW(root, &avail, &size, nullptr)) {
    *total = size.QuadPart;
    *free = avail.QuadPart;
  }
}

uint64_t ProcessWorkingSet(int pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
  if (!h) return 0;
  PROCESS_MEMORY_COUNTERS counters{};
  // The structure's size must be set before the call.
  counters.cb = sizeof counters;
  uint64_t bytes = 0;
  if (K32GetProcessMemoryInfo(h, &counters, sizeof counters)) bytes = counters.WorkingSetSize;
  CloseHandle(h);
  return bytes;
}

}  // namespace

HostFigureSource::HostFigureSource() : previous_(ReadCpuSample()) {}

HostFigures HostFigureSource::Collect(const std::string& server_dir, int pid) {
  HostFigures f;
  if (std::optional<CpuSample> now = ReadCpuSample()) {
    std::lock_guard lock(mu_);
    if (previous_) f.cpu_percent = CpuPercentBetween(*previous_, *now);
    previous_ = now;
  }
  MEMORYSTATUSEX mem{};
  // GlobalMemoryStatusEx fails unless dwLength is set first.
  mem.dwLength = sizeof mem;
  if (GlobalMemoryStatusEx(&mem)) {
    f.memory_total = mem.ullTotalPhys;
    f.memory_free = mem.ullAvailPhys;
  }
  DiskFigures(server_dir, &f.disk_total, &f.disk_free);
  if (pid > 0) f.server_memory = ProcessWorkingSet(pid);
  return f;
}

int UsableCpuCount() {
  DWORD_PTR process_mask = 0, system_mask = 0;
  // The mask can be 0 even on success, when the process has threads in several processor groups.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask) {
    return __builtin_popcountll(process_mask);
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? int(info.dwNumberOfProcessors) : 1;
}

std::string HostOS() { return "windows"; }

std::string HostArch() { return "amd64"; }

}  // namespace cobbleden::platform
