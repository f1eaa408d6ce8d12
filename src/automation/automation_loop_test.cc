#include "automation/automation_loop.h"

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "events/event_hub.h"

namespace cobbleden {
namespace {

using namespace std::chrono_literals;

// The loop against an in-memory server and a hand-moved monotonic clock.
class AutomationLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = *MakeTempDir("automation-loop-");
    state_ = std::make_unique<AutomationState>(dir_, &hub_, Now, [this] { return steady_; });
    AutomationLoopHost host;
    host.server_dir = [] { return std::string("/srv"); };
    host.presence = [this](const std::string&) { return presence_; };
    host.maintenance = [this](const std::string&) { return hold_; };
    host.broadcast_tick = [this](bool active) { log_.push_back(active ? "tick" : "tick held"); };
    host.check_updates = [this] {
      log_.push_back("check");
      return Status::Ok();
    };
    host.apply_updates = [this](const AutomationSettings&) {
      log_.push_back("apply");
      return apply_result_;
    };
    host.server.command = [this](const std::string& c) {
      log_.push_back(c);
      return Status::Ok();
    };
    host.server.running = [this] {
      // The owner's stop button does not wait for the operation lock: it
      // can land between any two looks of the loop.
      const bool running = running_;
      if (++looks_ == owner_stops_after_look_) OwnerStop();
      return running;
    };
    host.server.stop = [this] {
      log_.push_back("stop");
      if (owner_stops_during_stop_) {
        OwnerStop();
        // The owner's stop got there first.
        return ConflictError("server is not running");
      }
      running_ = false;
      return Status::Ok();
    };
    host.server.start = [this] {
      log_.push_back("start");
      running_ = true;
      owner_stopped_ = false;
      return Status::Ok();
    };
    host.server.stopped_by_owner = [this] { return owner_stopped_; };
    host.note = [this](std::string_view l) { log_.push_back("note " + std::string(l)); };
    host.operation_lock = &op_;
    loop_ = std::make_unique<AutomationLoop>(state_.get(), std::move(host));
  }
  void TearDown() override { RemoveAll(dir_).IgnoreError(); }

  void Settings(bool auto_update, int minutes) {
    ASSERT_TRUE(state_->PutSettings({auto_update, minutes, {}}).ok());
  }
  std::vector<std::string> Cycle() {
    log_.clear();
    loop_->RunCycle();
    return log_;
  }

  void OwnerStop() {
    log_.push_back("owner stop");
    running_ = false;
    owner_stopped_ = true;
  }

  std::string dir_;
  EventHub hub_;
  SteadyTime steady_ = SteadyTime{} + 1000h;
  std::unique_ptr<AutomationState> state_;
  std::unique_ptr<AutomationLoop> loop_;
  OperationLock op_;
  BridgePresence presence_ = BridgePresence::kInstalled;
  bool hold_ = false;
  bool running_ = true;
  bool owner_stopped_ = false;
  int looks_ = 0;
  int owner_stops_after_look_ = 0;  // 0: never
  bool owner_stops_during_stop_ = false;
  Status apply_result_;
  std::vector<std::string> log_;
};

using Log = std::vector<std::string>;

TEST_F(AutomationLoopTest, CountdownThenStopApplyStartAndOneHistoryLine) {
  Settings(true, 15);
  EXPECT_EQ(Cycle(), (Log{"tick", "check"}));
  steady_ += 14min;  // 60 s left
  EXPECT_EQ(Cycle(), (Log{"tick", "say [Panel] Scheduled restart in 60 seconds."}));
  steady_ += 15s + 500ms;
  EXPECT_EQ(Cycle(), (Log{"tick", "say [Panel] Scheduled restart in 44 seconds."}));
  steady_ += 44s + 500ms;
  const uint64_t ops = op_.operations();
  EXPECT_EQ(Cycle(), (Log{"tick", "stop", "apply", "start", "note Scheduled restart completed"}));
  EXPECT_EQ(op_.operations(), ops + 1);
  // The next restart is one interval from the restart, not from the old due time.
  ASSERT_TRUE(state_->RestartDue());
  EXPECT_EQ(*state_->RestartDue(), steady_ + 15min);

  // A failed update still starts the server again, and says why.
  apply_result_ = InternalError("download failed");
  steady_ += 15min;
  EXPECT_EQ(Cycle(), (Log{"tick", "stop", "apply", "start",
                          "note Scheduled restart/update failed: download failed"}));
}

TEST_F(AutomationLoopTest, DueWhileStoppedOnlyMovesTheSchedule) {
  Settings(false, 15);
  running_ = false;
  steady_ += 16min;
  EXPECT_EQ(Cycle(), (Log{"tick"}));
  EXPECT_EQ(*state_->RestartDue(), steady_ + 15min);
}

TEST_F(AutomationLoopTest, TheOwnersStopDuringTheRestartIsKept) {
  const std::string skipped = "note " + std::string(kRestartSkippedOwnerStop);
  // Due with the server running; the owner stops it just after the loop
  // looked, before it holds the operation lock.
  Settings(true, 15);
  steady_ += 15min;
  owner_stops_after_look_ = 1;
  EXPECT_EQ(Cycle(), (Log{"tick", "check", "owner stop", skipped}));
  EXPECT_FALSE(running_);
  EXPECT_EQ(*state_->RestartDue(), steady_ + 15min);

  // The owner's stop lands while the loop's own stop runs.
  running_ = true;
  owner_stopped_ = false;
  owner_stops_after_look_ = 0;
  owner_stops_during_stop_ = true;
  steady_ += 15min;
  EXPECT_EQ(Cycle(), (Log{"tick", "stop", "owner stop", skipped}));
  EXPECT_FALSE(running_);

  // Stopped by the owner before the restart fell due: nothing at all.
  owner_stops_during_stop_ = false;
  steady_ += 15min;
  EXPECT_EQ(Cycle(), (Log{"tick"}));
  EXPECT_FALSE(running_);
}

TEST_F(AutomationLoopTest, NothingWhileHeldHoweverOverdue) {
  Settings(true, 15);
  steady_ += 48h;
  hold_ = true;
  EXPECT_EQ(Cycle(), (Log{"tick held"}));
  hold_ = false;
  presence_ = BridgePresence::kNotInstalled;
  EXPECT_EQ(Cycle(), (Log{"tick held"}));
  // Out of date: one line per stretch.
  presence_ = BridgePresence::kOutOfDate;
  Log first = Cycle();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0],
            "note Scheduled restarts and plugin updates skipped: the companion plugin is out of "
            "date; Install / repair replaces it");
  EXPECT_EQ(Cycle(), (Log{"tick held"}));
  EXPECT_TRUE(running_);
}

TEST_F(AutomationLoopTest, UpdateCheckEverySixHoursOnTheMonotonicClock) {
  Settings(true, 0);
  EXPECT_EQ(Cycle(), (Log{"tick", "check"}));
  steady_ += 6h;
  EXPECT_EQ(Cycle(), (Log{"tick"}));
  steady_ += 1s;
  EXPECT_EQ(Cycle(), (Log{"tick", "check"}));
  Settings(false, 0);
  steady_ += 7h;
  EXPECT_EQ(Cycle(), (Log{"tick"}));
}

TEST_F(AutomationLoopTest, SettingsChangeDuringTheCycleKeepsItsOwnSchedule) {
  Settings(false, 15);
  const SteadyTime seen = *state_->RestartDue();
  Settings(false, 30);  // the owner saved meanwhile
  EXPECT_FALSE(state_->MoveRestartOn(seen));
  EXPECT_EQ(*state_->RestartDue(), steady_ + 30min);
}

}  // namespace
}  // namespace cobbleden
