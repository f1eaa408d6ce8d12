#include "host/stats.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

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

// Counts the collections, and those made on the calling (reader) thread:
// the Java check is the one that starts a child process.
struct CountingSources {
  std::thread::id reader = std::this_thread::get_id();
  std::atomic<int> figures{0}, java{0}, java_on_reader{0};
  std::atomic<bool> hold_java{false};  // a slow Java check, until released
  std::atomic<int64_t> java_modified{1};  // the Java file's modification time

  StatsCache::Sources Make() {
    StatsCache::Sources sources;
    sources.figures = [this](const std::string& dir, int pid) {
      const int n = ++figures;
      platform::HostFigures f;
      f.memory_total = 100;
      f.memory_free = n == 1 ? 40 : 150;  // later readings report more free than total
      f.server_memory = uint64_t(pid);
      return f;
    };
    sources.java = [this](const std::string& path) {
      while (hold_java) std::this_thread::sleep_for(std::chrono::microseconds(100));
      java++;
      if (std::this_thread::get_id() == reader) java_on_reader++;
      return JavaInfo{true, "java " + path, 17};
    };
    sources.java_stamp = [this](const std::string& path) {
      return JavaFileStamp{path, 100, java_modified.load()};
    };
    return sources;
  }
};

TEST(StatsCache, ReadersCollectOnlyTheFirstFigures) {
  CountingSources counts;
  StatsCache cache(counts.Make());
  Config cfg = DefaultConfig();
  cfg.java_path = "/opt/java";

  SystemStats first = cache.Get(42, cfg);
  EXPECT_EQ(first.memory_used, 60u);
  EXPECT_EQ(first.server_memory, 42u);
  EXPECT_EQ(first.java_version, "java /opt/java");
  EXPECT_EQ(first.java_major, 17);
  EXPECT_EQ(first.os, "linux");
  EXPECT_GT(first.cpu_cores, 0);

  // However many readers come, and however long after, nothing is collected
  // again on their behalf.
  for (int pid = 0; pid < 100; pid++) EXPECT_EQ(cache.Get(pid, cfg).server_memory, 42u);
  EXPECT_EQ(counts.figures, 1);
  EXPECT_EQ(counts.java, 1);
}

TEST(StatsCache, TheRefresherRenewsTheFiguresUntilStopped) {
  CountingSources counts;
  StatsCache cache(counts.Make());
  std::atomic<int> pid{7};
  StopSignal stop;
  StatsCache::Inputs inputs;
  inputs.pid = [&] { return pid.load(); };
  inputs.config = [] {
    Config cfg = DefaultConfig();
    cfg.java_path = "/usr/bin/java";
    return cfg;
  };
  // A period no test waits out: only a pid change brings new figures.
  std::thread refresher([&] { cache.RunRefresher(inputs, stop, 1h, 1ms); });

  // A reader that comes while the first refresh is under way waits for it
  // rather than making its own.
  while (counts.java == 0) std::this_thread::sleep_for(100us);
  EXPECT_EQ(cache.Get(1, DefaultConfig()).java_version, "java /usr/bin/java");
  // A game server starts just as Java is updated: its memory shows before
  // the (slow) Java check of that refresh has finished, beside the last
  // Java figures.
  counts.hold_java = true;
  counts.java_modified = 2;
  pid = 9;
  SystemStats latest;
  for (int i = 0; i < 2000 && latest.server_memory != 9; i++) {
    latest = cache.Get(1, DefaultConfig());
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(latest.server_memory, 9u);
  EXPECT_EQ(latest.memory_used, 0u);  // free above total reads as none used
  EXPECT_EQ(latest.java_version, "java /usr/bin/java");
  EXPECT_EQ(counts.java, 1);
  counts.hold_java = false;
  while (counts.java < 2) std::this_thread::sleep_for(100us);
  EXPECT_EQ(counts.java_on_reader, 0);  // the reader never ran the Java check

  stop.Close();
  refresher.join();  // returns at once when the stop signal closes
  const int after = counts.java;
  EXPECT_EQ(after, 2);
  cache.Get(1, DefaultConfig());
  EXPECT_EQ(counts.java, after);

  // With the pid unchanged, the figures renew every period.
  CountingSources periodic;
  StatsCache renewed(periodic.Make());
  StopSignal stop_periodic;
  std::thread ticking([&] { renewed.RunRefresher(inputs, stop_periodic, 1ms, 1ms); });
  while (periodic.figures < 3) std::this_thread::sleep_for(100us);
  stop_periodic.Close();
  ticking.join();
}

TEST(StatsCache, TheJavaCheckRunsAgainOnlyWhenItsAnswerMayDiffer) {
  CountingSources counts;
  StatsCache::Sources sources = counts.Make();
  std::atomic<bool> usable{true};
  sources.java = [&](const std::string& path) {
    counts.java++;
    return usable ? JavaInfo{true, "java " + path, 17} : JavaInfo{false, "Error: broken", 0};
  };
  StatsCache cache(std::move(sources));
  std::mutex mu;
  std::string java_path = "/usr/bin/java";
  StopSignal stop;
  StatsCache::Inputs inputs;
  inputs.pid = [] { return 7; };
  inputs.config = [&] {
    Config cfg = DefaultConfig();
    std::lock_guard lock(mu);
    cfg.java_path = java_path;
    return cfg;
  };
  std::thread refresher([&] { cache.RunRefresher(inputs, stop, 1ms, 1ms); });
  auto refreshes = [&](int n) {
    const int until = counts.figures + n;
    while (counts.figures < until) std::this_thread::sleep_for(100us);
  };

  refreshes(20);
  EXPECT_EQ(counts.java, 1);  // nothing changed: no child process
  const SystemStats before = cache.Get(0, DefaultConfig());

  counts.java_modified = 5;  // the file was replaced
  refreshes(20);
  EXPECT_EQ(counts.java, 2);
  SystemStats same = cache.Get(0, DefaultConfig());
  EXPECT_EQ(same.java_version, before.java_version);
  EXPECT_EQ(same.java_found, before.java_found);
  EXPECT_EQ(same.java_major, before.java_major);

  {
    std::lock_guard lock(mu);
    java_path = "/opt/jdk/bin/java";  // the owner chose another Java
  }
  refreshes(20);
  EXPECT_EQ(counts.java, 3);
  EXPECT_EQ(cache.Get(0, DefaultConfig()).java_version, "java /opt/jdk/bin/java");

  // A check that found no usable Java, with the file there, is repeated
  // every period until one succeeds; then it rests again.
  usable = false;
  counts.java_modified = 6;
  refreshes(20);
  EXPECT_GE(counts.java, 10);
  EXPECT_FALSE(cache.Get(0, DefaultConfig()).java_found);
  usable = true;
  refreshes(5);
  const int settled = counts.java;
  refreshes(20);
  EXPECT_EQ(counts.java, settled);
  EXPECT_TRUE(cache.Get(0, DefaultConfig()).java_found);

  stop.Close();
  refresher.join();
}

TEST(StampJava, NamesTheFileAtTheEndOfTheLinksWithItsSizeAndTime) {
  Result<std::string> dir = MakeTempDir("cobbleden-stamp-");
  ASSERT_TRUE(dir.ok());
  const std::string java = JoinPath(*dir, "java");
  ASSERT_TRUE(WriteFileDurably(java, "#!/bin/sh\n", 0755).ok());
  ASSERT_EQ(symlink(java.c_str(), JoinPath(*dir, "link").c_str()), 0);

  const JavaFileStamp stamp = StampJava(java);
  EXPECT_EQ(stamp.file, java);
  EXPECT_EQ(stamp.size, 10u);
  EXPECT_EQ(StampJava(JoinPath(*dir, "link")), stamp);
  struct timespec later[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, java.c_str(), later, 0), 0);
  EXPECT_NE(StampJava(java).modified_ns, stamp.modified_ns);
  EXPECT_EQ(StampJava(JoinPath(*dir, "missing")).file, "");
  RemoveAll(*dir).IgnoreError();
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
