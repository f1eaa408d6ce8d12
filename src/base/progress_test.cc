/*
 * Drives the registry through whole operations and compares the snapshots it returns. The first
 * test moves a fake clock by hand, which makes elapsed time and expiry exact; the others use the
 * default clock, and those that look for finished entries count on running well inside
 * kKeepFinished.
 */
#include "base/progress.h"

#include <gtest/gtest.h>

#include <thread>

namespace cobbleden {
namespace {

// The function returned by fn() captures this, so the clock must stay in place and outlive the
// registry; the test declares it first for that reason.
struct FakeClock {
  SteadyTime now{};
  std::function<SteadyTime()> fn() {
    return [this] { return now; };
  }
};

TEST(ProgressRegistry, CountsStepsAndEnds) {
  FakeClock clock;
  ProgressRegistry registry(clock.fn());
  EXPECT_TRUE(registry.Snapshot().empty());
  {
    ProgressHandle p = registry.Begin("backup", "Creating a backup");
    p->Step("Compressing files", "bytes", 1000);
    p->Add(250);
    p->Add(250);
    clock.now += std::chrono::milliseconds(1500);
    std::vector<ProgressSnapshot> s = registry.Snapshot();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].kind, "backup");
    EXPECT_EQ(s[0].title, "Creating a backup");
    EXPECT_EQ(s[0].step, "Compressing files");
    EXPECT_EQ(s[0].unit, "bytes");
    EXPECT_EQ(s[0].done, 500u);
    EXPECT_EQ(s[0].total, 1000u);
    EXPECT_EQ(s[0].state, "running");
    EXPECT_EQ(s[0].elapsed_ms, 1500);

    // A new step starts from nothing; counting past a total shows it full.
    p->Step("Checking the archive", "files", 3);
    p->Add(5);
    s = registry.Snapshot();
    EXPECT_EQ(s[0].done, 3u);
    EXPECT_EQ(s[0].total, 3u);
    p->Finish(true, "Backup created.");
    p->Finish(false, "ignored");
  }
  std::vector<ProgressSnapshot> s = registry.Snapshot();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].state, "done");
  EXPECT_EQ(s[0].message, "Backup created.");

  // Finished work stays visible for a while, then goes.
  clock.now += ProgressRegistry::kKeepFinished - std::chrono::milliseconds(1);
  // The limit itself is already too old: at 7999 ms the entry is listed, at 8000 ms it is dropped.
  EXPECT_EQ(registry.Snapshot().size(), 1u);
  clock.now += std::chrono::milliseconds(1);
  EXPECT_TRUE(registry.Snapshot().empty());
}

TEST(ProgressRegistry, ReleasedWithoutFinishFailsAndHelpersAcceptNull) {
  ProgressRegistry registry;
  { ProgressHandle p = registry.Begin("restore", "Restoring"); }
  std::vector<ProgressSnapshot> s = registry.Snapshot();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].state, "failed");
  EXPECT_EQ(s[0].message, "stopped");

  // These calls pass simply by returning without touching the null pointer.
  ProgressStep(nullptr, "step");
  ProgressAdd(nullptr, 1);
  ProgressSet(nullptr, 1, 2);
}

TEST(ProgressRegistry, KeepsAFewFinishedButEveryRunning) {
  ProgressRegistry registry;
  std::vector<ProgressHandle> running;
  for (size_t i = 0; i < ProgressRegistry::kMaxListed + 4; i++) {
    registry.Begin("x", "finished").get()->Finish(true);
  }
  // Growing the vector moves the handles, and a moved-from handle is null, so the operations keep
  // running.
  for (int i = 0; i < 3; i++) running.push_back(registry.Begin("x", "running"));
  // The finished operations have ids 1 to 20 and the running ones 21 to 23, so the 16 that remain
  // are 8 to 23.
  std::vector<ProgressSnapshot> s = registry.Snapshot();
  ASSERT_EQ(s.size(), ProgressRegistry::kMaxListed);
  EXPECT_EQ(s.back().state, "running");
  EXPECT_EQ(s.front().id, 8u);  // the oldest finished went first
}

TEST(ProgressRegistry, CountsFromManyThreadsWhileRead) {
  ProgressRegistry registry;
  ProgressHandle p = registry.Begin("backup", "Creating a backup");
  p->Step("Compressing files", "bytes", 4 * 100000);
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; t++) {
    workers.emplace_back([&] {
      for (int i = 0; i < 100000; i++) p->Add(1);
    });
  }
  // Snapshots are taken while the workers count, to exercise reading and adding at once.
  for (int i = 0; i < 100; i++) registry.Snapshot();
  // Joining first makes every relaxed add visible to the last snapshot, so a lost count would show
  // as less than 400000.
  for (auto& w : workers) w.join();
  EXPECT_EQ(registry.Snapshot()[0].done, 400000u);
}

}  // namespace
}  // namespace cobbleden
