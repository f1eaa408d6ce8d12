/*
 * Checks the parsers with fixed text in the kernel's format, then reads the machine the test runs
 * on, where mostly bounds can be checked because the real values vary.
 */
#include "platform/host_figures.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace cobbleden::platform {
namespace {

TEST(ProcStat, TakesBusyAndTotalFromTheCpuLine) {
  std::optional<CpuSample> a = ParseProcStat("cpu  100 0 50 800 50 0 0 0 0 0\ncpu0 1 2 3 4\n");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->total, 1000u);
  EXPECT_EQ(a->busy, 150u);
  std::optional<CpuSample> b = ParseProcStat("cpu  200 0 100 1600 100 0 0 0 0 0\n");
  ASSERT_TRUE(b);
  // Busy grows from 150 to 300 and total from 1000 to 2000, so the load is 150 of 1000.
  EXPECT_DOUBLE_EQ(CpuPercentBetween(*a, *b), 15.0);
  EXPECT_EQ(CpuPercentBetween(*b, *b), 0);  // no time passed
  EXPECT_FALSE(ParseProcStat("intr 1 2 3\n"));
  EXPECT_FALSE(ParseProcStat("cpu  x y z\n"));
}

TEST(Meminfo, UsesMemAvailableAsFree) {
  uint64_t total = 0, available = 0;
  ASSERT_TRUE(ParseMeminfo("MemTotal:       16000 kB\nMemFree:         1000 kB\n"
                           "MemAvailable:    8000 kB\n",
                           &total, &available));
  EXPECT_EQ(total, 16000u * 1024);
  EXPECT_EQ(available, 8000u * 1024);
  // MemTotal alone is not enough; a missing MemAvailable fails the whole parse.
  EXPECT_FALSE(ParseMeminfo("MemTotal: 5 kB\n", &total, &available));
}

TEST(StatusRss, ReadsVmRss) {
  EXPECT_EQ(ParseStatusRss("Name:\tjava\nVmRSS:\t  51200 kB\nThreads: 4\n"), 51200u * 1024);
  EXPECT_FALSE(ParseStatusRss("Name:\tzombie\n"));
}

TEST(HostFigureSource, ReadsThisMachine) {
  HostFigureSource source;
  // The test's own process stands in for the server, so its resident memory must be above 0.
  HostFigures f = source.Collect("/nonexistent/server/folder", getpid());
  EXPECT_GT(f.memory_total, 0u);
  EXPECT_LE(f.memory_free, f.memory_total);
  EXPECT_GT(f.disk_total, 0u);  // the nearest existing parent's file system
  EXPECT_GT(f.server_memory, 0u);
  EXPECT_GE(f.cpu_percent, 0);
  EXPECT_LE(f.cpu_percent, 100);
  // Pid 0 means no server, so no process is looked up.
  EXPECT_EQ(source.Collect("/", 0).server_memory, 0u);
  EXPECT_GT(UsableCpuCount(), 0);
  EXPECT_EQ(HostOS(), "linux");
  EXPECT_NE(HostArch(), "unknown");
}

}  // namespace
}  // namespace cobbleden::platform
