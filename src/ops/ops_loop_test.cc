/*
 * Runs the operations loop against real state objects in a temporary folder, with a game server
 * made of lambdas and a clock the tests set by hand. Each cycle reads the fake server, updates the
 * stored marks and sends its commands into a list; its notes land in the task history, and the
 * tests look at all three. Cycles are mostly driven directly through RunCycle, so due times can be
 * checked to the second without waiting.
 */
#include "ops/ops_loop.h"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "automation/automation_state.h"
#include "base/file_util.h"
#include "base/strings.h"
#include "events/event_hub.h"

namespace cobbleden {
namespace {

using namespace std::chrono_literals;

// Dereferences the parse result unchecked, so it takes only well-formed times.
WallTime At(const char* rfc3339) { return *ParseRFC3339(rfc3339); }

// Every total that BuildSample treats as missing when zero is set here, so a test can blank one
// figure at a time.
SystemStats Figures() {
  SystemStats s;
  s.cpu_percent = 12.5;
  s.memory_total = 8ull << 30;
  s.disk_total = 100ull << 30;
  s.disk_free = 40ull << 30;
  s.server_memory = 1ull << 30;
  return s;
}

// The clock and the presence are atomic and the server's figures sit behind `mu_`, because some
// tests run cycles on another thread. Members are destroyed in reverse order, so `loop_` goes
// first, ahead of the states, the lock and the figures it points to; keep it last.
class OpsLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = *MakeTempDir("opsloop-");
    data_ = JoinPath(root_, "data");
    server_dir_ = JoinPath(root_, "server");
    ASSERT_TRUE(MakeDirs(data_).ok());
    ASSERT_TRUE(MakeDirs(JoinPath(server_dir_, "world")).ok());
    ASSERT_TRUE(WriteFileDurably(JoinPath(server_dir_, "world/level.dat"), "x").ok());
    tasks_ = std::make_unique<AutomationState>(data_, &hub_, [this] { return now_.load(); });
    state_ = std::make_unique<ProState>(data_, tasks_.get(), &hub_, [this] { return now_.load(); });
    reading_.running = true;
    reading_.stats = Figures();

    OpsLoopHost host;
    host.server_dir = [this] { return server_dir_; };
    host.presence = [this](const std::string&) { return presence_.load(); };
    host.read = [this] {
      std::lock_guard lock(mu_);
      return reading_;
    };
    host.server.running = [this] {
      std::lock_guard lock(mu_);
      return reading_.running;
    };
    host.server.command = [this](const std::string& line) {
      std::lock_guard lock(mu_);
      sent_.push_back(line);
      return Status::Ok();
    };
    // Stop and start leave markers in the same list as the commands, so one comparison checks the
    // order of all three. They also flip `running`, so that later questions about the server get a
    // matching answer.
    host.server.stop = [this] {
      std::lock_guard lock(mu_);
      sent_.push_back("<stop>");
      reading_.running = false;
      return Status::Ok();
    };
    host.server.start = [this] {
      std::lock_guard lock(mu_);
      sent_.push_back("<start>");
      reading_.running = true;
      return Status::Ok();
    };
    host.note = [this](std::string_view line) { tasks_->NoteTask(line); };
    host.operation_lock = &operation_mu_;
    loop_ = std::make_unique<OpsLoop>(state_.get(), std::move(host));
  }
  void TearDown() override { RemoveAll(root_).IgnoreError(); }

  void SetPolicy(const ProPolicy& p) { ASSERT_TRUE(state_->SavePolicy(server_dir_, p).ok()); }
  std::vector<std::string> Sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }
  std::vector<std::string> History() { return tasks_->History().value_or(std::vector<std::string>{}); }
  bool HistoryHas(const std::string& part) {
    for (const std::string& line : History()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // Asks the state for the folder of the current policy, so it follows a changed destination. A
  // folder that cannot be listed counts as holding no archives.
  std::vector<std::string> Archives() {
    std::vector<std::string> names;
    Result<std::vector<BackupInfo>> list =
        ListBackups(state_->BackupDir(state_->Policy(server_dir_), server_dir_));
    if (list.ok()) {
      for (const BackupInfo& b : *list) names.push_back(b.name);
    }
    return names;
  }
  // Looks the mark up in a copy, so a missing entry reads as a default time and the real record
  // gains nothing.
  WallTime NextBackup() { return state_->Copy().next_backup[server_dir_]; }

  std::string root_, data_, server_dir_;
  std::atomic<WallTime> now_{At("2024-05-01T10:00:00Z")};
  std::atomic<BridgePresence> presence_{BridgePresence::kInstalled};
  EventHub hub_{600};
  std::unique_ptr<AutomationState> tasks_;
  std::unique_ptr<ProState> state_;
  OperationLock operation_mu_;
  std::mutex mu_;
  ServerReading reading_;           // guarded by mu_
  std::vector<std::string> sent_;   // guarded by mu_
  std::unique_ptr<OpsLoop> loop_;
};

TEST(OpsSamples, MissingFiguresAreSkippedAndTheNewest2880Kept) {
  ServerReading r;
  r.running = true;
  r.tps = 19.5;
  r.stats = Figures();
  const WallTime t = At("2024-05-01T10:00:00Z");
  std::optional<ProSample> s = BuildSample(t, r);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, (ProSample{t, 12.5, 1ull << 30, 40ull << 30, 19.5, 0, true}));
  // Pointers to members let one loop blank each figure in turn on a fresh copy.
  for (auto blank : {&SystemStats::memory_total, &SystemStats::disk_total, &SystemStats::server_memory}) {
    ServerReading missing = r;
    missing.stats.*blank = 0;
    EXPECT_FALSE(BuildSample(t, missing).has_value());
  }
  // A stopped server uses no memory, so zero is a true figure here and must not drop the sample.
  ServerReading stopped = r;
  stopped.running = false;
  stopped.stats.server_memory = 0;
  EXPECT_TRUE(BuildSample(t, stopped).has_value());

  // 2880 samples at 30 seconds apart fill exactly 24 hours. The one added at t + 24h is number
  // 2881, so the oldest is dropped and the former second becomes the front.
  ProData d;
  for (int i = 0; i < 2880; i++) d.samples.push_back(ProSample{t + std::chrono::seconds(30 * i)});
  const WallTime second = d.samples[1].time;
  PlanOpsCycle(d, "/srv", t + 24h, ProSample{t + 24h}, true);
  ASSERT_EQ(d.samples.size(), 2880u);
  EXPECT_EQ(d.samples.front().time, second);
  EXPECT_EQ(d.samples.back().time, t + 24h);
  // A cycle without a sample must leave the list alone: the last entry is still the one from t +
  // 24h.
  PlanOpsCycle(d, "/srv", t + 25h, std::nullopt, true);
  EXPECT_EQ(d.samples.back().time, t + 24h);
}

TEST_F(OpsLoopTest, ScheduledBackupOfARunningServerAndItsNextTime) {
  ProPolicy p = DefaultProPolicy();
  p.backup_minutes = 60;
  p.keep_backups = 1;
  SetPolicy(p);  // next backup 11:00
  // Thirty seconds short of the mark: nothing may run yet.
  now_ = At("2024-05-01T10:59:30Z");
  loop_->RunCycle();
  EXPECT_TRUE(Archives().empty());
  now_ = At("2024-05-01T11:00:10Z");
  loop_->RunCycle();
  ASSERT_EQ(Archives().size(), 1u);
  EXPECT_TRUE(EndsWith(Archives()[0], "-pro-scheduled.zip"));
  EXPECT_EQ(Sent(), (std::vector<std::string>{"say [Panel] Backup maintenance: saving and stopping briefly.",
                                              "<stop>", "<start>"}));
  EXPECT_TRUE(HistoryHas("Scheduled backup verified: " + Archives()[0]));
  // The next time is counted from the cycle that found the backup due, not from the old mark:
  // 11:00:10 plus 60 minutes, rather than 12:00:00.
  EXPECT_EQ(NextBackup(), At("2024-05-01T12:00:10Z"));
  EXPECT_EQ(state_->Copy().samples.size(), 2u);
}

TEST_F(OpsLoopTest, HoldKeepsSamplingAndAdvancingButRunsNothing) {
  ProPolicy p = DefaultProPolicy();
  p.backup_minutes = 15;
  p.maintenance = true;
  p.jobs = {ProJob{"msg", "/say hello", 1, true}};
  SetPolicy(p);
  now_ = At("2024-05-01T10:20:00Z");
  loop_->RunCycle();
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(Archives().empty());
  // The 10:15 mark was overdue at 10:20 and moved on by 15 minutes although the hold kept the
  // backup from running. Lifting the hold therefore does not set off a missed backup.
  EXPECT_EQ(NextBackup(), At("2024-05-01T10:35:00Z"));
  EXPECT_EQ(state_->Copy().samples.size(), 1u);
  // Jobs differ from backups: under the hold their marks are not written, so a job never sent is
  // due in the first cycle after the hold ends.
  EXPECT_EQ(state_->Copy().last_jobs.count(server_dir_ + ":msg"), 0u);
}

TEST_F(OpsLoopTest, RecurringCommandsFallDueByTheirIntervalWhileTheServerRuns) {
  ProPolicy p = DefaultProPolicy();
  // The first command checks that blanks and one leading slash are removed before sending; the
  // second would fall due every minute if `enabled` were ignored.
  p.jobs = {ProJob{"msg", "  /say hello", 5, true}, ProJob{"off", "say off", 1, false}};
  SetPolicy(p);
  {
    std::lock_guard lock(mu_);
    reading_.running = false;
  }
  loop_->RunCycle();  // stopped: nothing falls due
  EXPECT_TRUE(Sent().empty());
  {
    std::lock_guard lock(mu_);
    reading_.running = true;
  }
  const WallTime start = now_.load();
  std::vector<int> sent_at;  // seconds after the first cycle
  // A job without a mark is due at once, so it goes out at 0. After that 270 seconds is too early
  // and 300 is enough, which gives 300 and 600 and nothing more by 660.
  for (int s = 0; s <= 660; s += 30) {
    now_ = start + std::chrono::seconds(s);
    const size_t before = Sent().size();
    loop_->RunCycle();
    if (Sent().size() > before) sent_at.push_back(s);
  }
  EXPECT_EQ(sent_at, (std::vector<int>{0, 300, 600}));
  EXPECT_EQ(Sent()[0], "say hello");
  EXPECT_TRUE(HistoryHas("Recurring command sent: msg"));
  EXPECT_EQ(state_->Copy().last_jobs.count(server_dir_ + ":off"), 0u);
}

TEST_F(OpsLoopTest, MarksLeftAheadByAClockPutBackArePulledIn) {
  ProPolicy p = DefaultProPolicy();
  p.backup_minutes = 60;
  p.jobs = {ProJob{"msg", "say hi", 5, true}};
  SetPolicy(p);
  state_->WithLocked([&](ProData& d) {
    // Two days ahead is more than the 60 minute interval, so the backup mark is pulled back to
    // 10:00 plus 60 minutes. The job's mark, a day ahead, becomes the present time: nothing is
    // sent in this cycle, and five minutes later the job is due.
    d.next_backup[server_dir_] = At("2024-05-03T10:00:00Z");
    d.last_jobs[server_dir_ + ":msg"] = At("2024-05-02T10:00:00Z");
  });
  loop_->RunCycle();
  EXPECT_EQ(NextBackup(), At("2024-05-01T11:00:00Z"));
  EXPECT_EQ(state_->Copy().last_jobs[server_dir_ + ":msg"], At("2024-05-01T10:00:00Z"));
  EXPECT_TRUE(Sent().empty());
  now_ = At("2024-05-01T10:05:00Z");
  loop_->RunCycle();
  EXPECT_EQ(Sent(), std::vector<std::string>{"say hi"});
}

TEST_F(OpsLoopTest, WithoutTheCompanionNothingHappensAndOutOfDateIsNotedOnce) {
  ProPolicy p = DefaultProPolicy();
  p.jobs = {ProJob{"msg", "say hi", 1, true}};
  SetPolicy(p);
  // Counted after the policy is saved, so that a line written by the save would not disturb the
  // comparison.
  const size_t lines = History().size();
  presence_ = BridgePresence::kNotInstalled;
  loop_->RunCycle();
  EXPECT_EQ(History().size(), lines);
  presence_ = BridgePresence::kOutOfDate;
  // The enabled job counts as scheduled work, without which an outdated plugin would not be noted.
  // Three cycles in the same condition must add a single line.
  for (int i = 0; i < 3; i++) loop_->RunCycle();
  EXPECT_EQ(History().size(), lines + 1);
  EXPECT_TRUE(HistoryHas("Scheduled backups and recurring commands skipped: the companion plugin is out of date"));
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(state_->Copy().samples.empty());
}

TEST_F(OpsLoopTest, SamplingDoesNotWaitForTheOperationLock) {
  std::lock_guard busy(operation_mu_);  // a long restore, say
  // No policy is stored, so no work is due and RunCycle returns before DoWork, where the lock held
  // here would block it.
  auto cycle = std::async(std::launch::async, [&] { loop_->RunCycle(); });
  ASSERT_EQ(cycle.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(state_->Copy().samples.size(), 1u);
}

TEST_F(OpsLoopTest, RunCyclesUntilTheStopSignal) {
  StopSignal stop;
  std::thread t([&] { loop_->Run(stop, 5ms); });
  // Bounds the wait, so a loop that takes too few samples ends in a failed check instead of a
  // hang.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (state_->Copy().samples.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  // Must come before the join, since Run returns only once the signal is closed.
  stop.Close();
  t.join();
  EXPECT_GE(state_->Copy().samples.size(), 3u);
}

}  // namespace
}  // namespace cobbleden
