#include "host/stats.h"

#include <gtest/gtest.h>

#include "base/file_util.h"

namespace cobbleden {
namespace {

using namespace std::chrono_literals;

TEST(ParseJavaMajor, ReadsOldAndNewVersionSchemes) {
  struct Case {
    const char* output;
    int major;
  } cases[] = {
      {"openjdk version \"17.0.9\" 2023-10-17", 17},
      {"java version \"1.8.0_392\"\nJava(TM) SE Runtime Environment", 8},
      {"openjdk version \"21\" 2023-09-19", 21},
      {"OPENJDK VERSION \"25.0.1\"", 25},
      {"openjdk version \"1\"", 0},
      {"Picked up JAVA_TOOL_OPTIONS: -Xss1m\nopenjdk version \"11.0.2\"", 11},
      {"no version here", 0},
      {"version \"99999999999999999999\"", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseJavaMajor(c.output), c.major) << c.output;
}

TEST(DetectJava, MissingExecutableIsNotFound) {
  JavaInfo info = DetectJava("/nonexistent/bin/java");
  EXPECT_FALSE(info.found);
  EXPECT_EQ(info.version, "");
  EXPECT_EQ(info.major, 0);
}

TEST(DetectJava, ReadsTheFirstLineOfTheVersionOutput) {
  Result<std::string> dir = MakeTempDir("cobbleden-java-");
  ASSERT_TRUE(dir.ok());
  const std::string old_java = JoinPath(*dir, "java8");
  ASSERT_TRUE(WriteFileDurably(old_java,
                               "#!/bin/sh\n"
                               "echo 'openjdk version \"1.8.0_392\"' >&2\n"
                               "echo 'OpenJDK Runtime Environment (build 1.8.0_392-b08)' >&2\n",
                               0755)
                  .ok());
  const std::string broken = JoinPath(*dir, "broken");
  ASSERT_TRUE(WriteFileDurably(broken, "#!/bin/sh\necho '  cannot run  '\nexit 3\n", 0755).ok());

  JavaInfo old = DetectJava(old_java);
  EXPECT_TRUE(old.found);
  EXPECT_EQ(old.major, 8);
  EXPECT_EQ(old.version, "openjdk version \"1.8.0_392\"");

  JavaInfo failed = DetectJava(broken);
  EXPECT_FALSE(failed.found);
  EXPECT_EQ(failed.version, "cannot run");
  EXPECT_EQ(failed.major, 0);
  RemoveAll(*dir).IgnoreError();
}

TEST(StatsCache, RefreshesOnlyAfterEightSeconds) {
  StatsCache::Clock::time_point now{};
  now += 1h;
  int figures = 0, java = 0;
  StatsCache::Sources sources;
  sources.figures = [&](const std::string& dir, int pid) {
    figures++;
    platform::HostFigures f;
    f.memory_total = 100;
    f.memory_free = figures == 1 ? 40 : 150;  // the second reading reports more free than total
    f.server_memory = uint64_t(pid);
    return f;
  };
  sources.java = [&](const std::string& path) {
    java++;
    return JavaInfo{true, "java " + path, 17};
  };
  sources.clock = [&] { return now; };
  StatsCache cache(sources);
  Config cfg = DefaultConfig();
  cfg.java_path = "/opt/java";

  SystemStats first = cache.Get(42, cfg);
  EXPECT_EQ(first.memory_used, 60u);
  EXPECT_EQ(first.server_memory, 42u);
  EXPECT_EQ(first.java_version, "java /opt/java");
  EXPECT_EQ(first.os, "linux");
  EXPECT_GT(first.cpu_cores, 0);

  now += 7s;
  SystemStats cached = cache.Get(7, cfg);  // the key is time alone
  EXPECT_EQ(cached.server_memory, 42u);
  EXPECT_EQ(figures, 1);
  EXPECT_EQ(java, 1);

  now += 1s;
  SystemStats fresh = cache.Get(7, cfg);
  EXPECT_EQ(figures, 2);
  EXPECT_EQ(java, 2);
  EXPECT_EQ(fresh.server_memory, 7u);
  EXPECT_EQ(fresh.memory_used, 0u);
}

TEST(SystemStats, WritesItsKeysInFieldOrder) {
  SystemStats s;
  s.os = "linux";
  s.arch = "amd64";
  s.cpu_percent = 12.5;
  EXPECT_EQ(ToJson(s),
            R"({"os":"linux","arch":"amd64","cpuCores":0,"cpuPercent":12.5,"memoryTotal":0,)"
            R"("memoryUsed":0,"memoryFree":0,"diskTotal":0,"diskFree":0,"javaFound":false,)"
            R"("javaVersion":"","javaMajor":0,"serverMemory":0})");
}

}  // namespace
}  // namespace cobbleden
