// Backup benchmark: builds a realistic server folder (about 1 GB by
// default) and measures, in one run on the same data, our backup against
// `zip -r -q -6` and our verification against `unzip -tq` of our archive,
// with the process's peak memory.
//
//   build/bench/backup [--size-mb N] [--fixture DIR] [--script PATH] [--keep]
//                      [--rounds N] [--ours-only]
//
// --rounds sets how many backups are made without and with a progress
// handle, taking turns (default 3 each), to show what counting progress
// costs; --ours-only leaves out zip and unzip.
// --fixture reuses an existing folder instead of generating one; --script
// points at make_server_fixture.py (default: ../shared/bench/ beside the
// checkout). Goals: backup >= 5x faster than zip with an archive at most 5%
// larger, verification >= 3x faster than unzip, peak memory under 64 MB.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>
#include <algorithm>
#include <iostream>
#include <string>
#include <thread>

#include "backup/backups.h"
#include "backup/zip_reader.h"
#include "base/file_util.h"
#include "base/progress.h"
#include "base/strings.h"
#include "bench_support.h"

using namespace cobbleden;
using bench::Quote;
using bench::Seconds;
using bench::Timed;

namespace {

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Processor seconds (user + system) of this process, or of its finished
// children: a figure that a busy machine changes far less than wall time.
double CpuSeconds(int who) {
  struct rusage ru {};
  getrusage(who, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory of this process so far, in MB.
double PeakRssMb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (StartsWith(line, "VmHWM:")) return double(ParseInt(Trim(line.substr(6, line.size() - 9))).value_or(0)) / 1024;
  }
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  bench::FixtureOptions options;
  if (!bench::ParseFixtureOptions(argc, argv, "backup", &options)) return 2;
  const int size_mb = options.size_mb;
  std::string fixture = options.fixture;
  const std::string script = options.script;
  const bool keep = options.keep;
  Result<std::string> work = MakeTempDir("cobbleden-bench-");
  if (!work.ok()) {
    std::cerr << work.status().message() << "\n";
    return 1;
  }
  if (fixture.empty()) {
    fixture = *work + "/server";
    std::cout << "building a " << size_mb << " MB server folder with " << script << "\n" << std::flush;
    Timed("python3 " + Quote(script) + " --out " + Quote(fixture) + " --size-mb " + std::to_string(size_mb) +
          " > /dev/null");
  }
  // Warm the page cache so that neither side pays for the first read, and
  // flush a freshly made fixture so that its write-back does not land on
  // whichever side runs first (our backup waits for its own data to reach
  // the disk; zip does not).
  Timed("cat $(find " + Quote(fixture) + " -type f) > /dev/null 2>&1 || true");
  Timed("sync");
  const double input_mb = double(std::stoull(
      [&] {
        std::string out;
        FILE* p = popen(("du -sb " + Quote(fixture) + " | cut -f1").c_str(), "r");
        char buf[64];
        while (p && fgets(buf, sizeof buf, p)) out += buf;
        if (p) pclose(p);
        return Trim(out).empty() ? std::string("0") : Trim(out);
      }())) / 1e6;

  const std::string ours_dir = *work + "/ours";
  double cpu0 = CpuSeconds(RUSAGE_SELF);
  auto t0 = std::chrono::steady_clock::now();
  Result<BackupInfo> made = CreateBackup(fixture, ours_dir, "bench");
  const double ours_s = Seconds(t0);
  const double ours_cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
  if (!made.ok()) {
    std::cerr << "backup failed: " << made.status().message() << "\n";
    return 1;
  }
  const std::string ours = ours_dir + "/" + made->name;
  const double rss_backup = PeakRssMb();

  // What counting progress costs: the same backup without a progress
  // handle and with one (counted by the registry as the panel counts it for
  // the activity area, read meanwhile every 20 ms, far more often than a
  // browser's 400 ms), taking turns, so that both see the same machine.
  // Each archive is removed at once.
  std::vector<double> plain_s, counted_s, plain_cpu, counted_cpu;
  for (int r = 0; r < options.rounds; r++) {
    for (int k = 0; k < 2; k++) {
      const bool count = (r + k) % 2 == 1;  // off-on, then on-off, ...
      ProgressRegistry registry;
      std::atomic<bool> reading{true};
      std::thread reader([&] {
        while (reading) {
          registry.Snapshot();
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      });
      ArchiveWriteOptions write_options;
      ProgressHandle progress = registry.Begin("backup", "Creating a backup");
      if (count) write_options.progress = progress.get();
      const double cpu_before = CpuSeconds(RUSAGE_SELF);
      t0 = std::chrono::steady_clock::now();
      Result<BackupInfo> again = CreateBackup(fixture, ours_dir, count ? "bench-counted" : "bench-plain", write_options);
      (count ? counted_s : plain_s).push_back(Seconds(t0));
      (count ? counted_cpu : plain_cpu).push_back(CpuSeconds(RUSAGE_SELF) - cpu_before);
      reading = false;
      reader.join();
      if (!again.ok()) {
        std::cerr << "backup failed: " << again.status().message() << "\n";
        return 1;
      }
      RemoveFile(ours_dir + "/" + again->name).IgnoreError();
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };

  cpu0 = CpuSeconds(RUSAGE_SELF);
  t0 = std::chrono::steady_clock::now();
  Status verified = VerifyArchive(ours);
  const double verify_s = Seconds(t0);
  const double verify_cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
  if (!verified.ok()) {
    std::cerr << "verification failed: " << verified.message() << "\n";
    return 1;
  }
  const double rss_all = PeakRssMb();

  const std::string zip_path = *work + "/reference.zip";
  double zip_s = 0, unzip_s = 0, zip_cpu = 0, unzip_cpu = 0;
  if (!options.ours_only) {
    cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    zip_s = Timed("cd " + Quote(fixture) + " && zip -r -q -6 " + Quote(zip_path) + " .");
    zip_cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
    cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    unzip_s = Timed("unzip -tq " + Quote(ours) + " > /dev/null");
    unzip_cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
  }

  const double ours_mb = double(FileSize(ours)) / 1e6, zip_mb = double(FileSize(zip_path)) / 1e6;
  std::printf("input            %9.1f MB\n", input_mb);
  std::printf("backup (ours)    %9.2f s  %9.1f MB  (%.1f%% of input)  cpu %.2f s\n", ours_s, ours_mb,
              100 * ours_mb / input_mb, ours_cpu);
  std::printf("progress cost    %9.2f s without a handle, %.2f s counted (medians of %d, taking turns): "
              "%+.1f%%  (goal within 2%%)\n",
              median(plain_s), median(counted_s), options.rounds,
              100 * (median(counted_s) - median(plain_s)) / median(plain_s));
  std::printf("                 processor time %.2f s without, %.2f s counted: %+.1f%%\n", median(plain_cpu),
              median(counted_cpu), 100 * (median(counted_cpu) - median(plain_cpu)) / median(plain_cpu));
  std::printf("verify (ours)    %9.2f s  cpu %.2f s\n", verify_s, verify_cpu);
  if (!options.ours_only) {
    std::printf("zip -r -q -6     %9.2f s  %9.1f MB  (%.1f%% of input)  cpu %.2f s\n", zip_s, zip_mb,
                100 * zip_mb / input_mb, zip_cpu);
    std::printf("unzip -tq        %9.2f s  cpu %.2f s\n", unzip_s, unzip_cpu);
    std::printf("backup speed-up  %9.2fx  (goal >= 5x)\n", zip_s / ours_s);
    std::printf("archive size     %9.2f%% of zip's  (goal <= 105%%)\n", 100 * ours_mb / zip_mb);
    std::printf("verify speed-up  %9.2fx  (goal >= 3x)\n", unzip_s / verify_s);
  }
  std::printf("peak memory      %9.1f MB after backup, %.1f MB after verification  (goal < 64 MB)\n", rss_backup,
              rss_all);
  if (!keep) RemoveAll(*work).IgnoreError();
  else std::printf("kept %s\n", work->c_str());
  return 0;
}
