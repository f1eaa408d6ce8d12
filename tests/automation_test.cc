// Automation against the fake Paper server: the scheduled restart with its
// chat countdown, the maintenance hold, broadcasts as players receive them
// (the fake server records every tellraw), player actions, and the crash
// restart going through the operation lock. The loop's monotonic clock is
// moved by hand and its cycles are driven directly: nothing waits a real
// period.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/process.h"
#include "support/ci.h"
#include "support/game_server.h"
#include "support/subprocess.h"

namespace cobbleden {
namespace {

using namespace std::chrono_literals;

// Runs a panel that supervises the fake server, with a steady clock that moves only through
// Advance. A test sets up a schedule, advances the clock and calls RunCycle itself; the effects
// are then read from the console history, the task history and the tellraw file. Processes and
// HTTP requests still run in real time, hence the waits.
class AutomationRunning : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_FAKE_PAPER_JAR();
    if (!platform::LookPath("java").ok()) SKIP_OR_FAIL_IN_CI("java is not on the PATH");
    game_port_ = testing::FindFreePortRun(1);
    testing::HarnessOptions o = testing::SupervisedPanel(game_port_, [](Config& c) {
      c.server_software = "paper";
      c.minecraft_version = "1.21.4";
      // The characters & < > show up in broadcasts that use {server}, where they must be escaped.
      c.server_name = "Night & <Day>";
    });
    // These hooks capture the fixture before panel_ exists; panel_ is only used once updates are
    // applied, which is after the harness is built.
    o.app = [this](AppOptions& a) {
      a.steady_clock = [this] { return SteadyTime{} + 1000h + std::chrono::nanoseconds(offset_.load()); };
      a.automation_period = 1h;  // cycles are driven by the test
      // Stands in for the real plugin update: it counts the calls and notes whether Minecraft was
      // running at that moment.
      a.apply_plugin_updates = [this](const AutomationSettings&) {
        applied_running_ = panel_->app().process().Running();
        applies_++;
        return Status::Ok();
      };
    };
    panel_ = std::make_unique<testing::PanelHarness>(o);
    dir_ = panel_->app().config().Get().server_dir;
    // Has to follow the harness, since the folder's path comes from the panel's configuration.
    testing::PrepareServerFolder(dir_, game_port_, {{"players", "Alice"}});
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp skipped or failed, so panel_ may still be null
    // here.
    if (panel_ && panel_->app().process().Running()) {
      (void)panel_->Post("/api/server/stop");
      // The answer to the stop request is ignored; what counts is that the process has gone before
      // the harness is destroyed.
      testing::WaitUntil([&] { return !panel_->app().process().Running(); });
    }
  }

  // Moves the clock but triggers nothing by itself: call RunCycle afterwards for the loop to see
  // the new time.
  void Advance(std::chrono::nanoseconds d) { offset_ += d.count(); }
  // The companion is installed before the start, so the server launches with it in place.
  void InstallCompanionAndStart() {
    testing::HttpResult installed = panel_->Post("/api/pro/bridge/install", R"({"confirm":true})");
    ASSERT_EQ(installed.status, 200) << installed.body;
    StartServer();
  }
  // Returns once the console shows "Done (", the line with which a Minecraft server reports that
  // startup is complete.
  void StartServer() {
    testing::HttpResult started = panel_->Post("/api/server/start");
    ASSERT_EQ(started.status, 200) << started.body;
    ASSERT_TRUE(testing::WaitForHistory(*panel_, "Done ("));
  }
  testing::HttpResult Put(const std::string& target, const std::string& body) {
    return testing::HttpRequest(panel_->port(), "PUT", target, body);
  }
  // Entries are in order, newest last. The result is empty when the answer has no history array,
  // so check that before calling back().
  std::vector<std::string> TaskHistory() {
    const Json answer = panel_->Get("/api/automation").json();
    std::vector<std::string> out;
    if (answer.contains("history") && answer["history"].is_array()) {
      for (const Json& h : answer["history"]) out.push_back(h);
    }
    return out;
  }
  // Holds one line of JSON per tellraw the fake server received. A missing file reads as "", which
  // the tests take as nothing sent.
  std::string Tellraws() { return ReadFile(JoinPath(dir_, "fake-tellraw.jsonl")).value_or(""); }

  // Nanoseconds added to the clock's base. Atomic because the panel's threads may read the clock
  // while the test moves it.
  std::atomic<int64_t> offset_{0};
  std::atomic<int> applies_{0};
  // Starts as true so that a hook that never ran cannot pass for one that ran while the server was
  // stopped.
  std::atomic<bool> applied_running_{true};
  int game_port_ = 0;
  std::unique_ptr<testing::PanelHarness> panel_;
  std::string dir_;
};

TEST_F(AutomationRunning, ScheduledRestartCountsDownStopsAppliesStartsAndNotes) {
  InstallCompanionAndStart();
  testing::HttpResult put = Put("/api/automation", R"({"autoUpdate":true,"restartMinutes":15})");
  ASSERT_EQ(put.status, 200) << put.body;
  // The next restart has to be a real date, not one in year 0001.
  EXPECT_FALSE(StartsWith(put.json()["nextRestart"].get<std::string>(), "0001"));
  const int first_pid = panel_->app().process().PID();

  // Of the 15 minutes, 45 seconds are left, so this cycle may only announce the restart. The next
  // step of 45 seconds reaches exactly 15 minutes and makes it due.
  Advance(14min + 15s);
  panel_->app().automation_loop().RunCycle();
  EXPECT_TRUE(testing::WaitForHistory(*panel_, "[Server] [Panel] Scheduled restart in 45 seconds."));
  EXPECT_EQ(applies_, 0);

  Advance(45s);
  // The cycle carries out the whole restart before it returns, so the checks below need no
  // waiting.
  panel_->app().automation_loop().RunCycle();
  EXPECT_EQ(applies_, 1);
  EXPECT_FALSE(applied_running_);  // applied between the stop and the start
  EXPECT_TRUE(panel_->app().process().Running());
  EXPECT_NE(panel_->app().process().PID(), first_pid);
  ASSERT_FALSE(TaskHistory().empty());
  EXPECT_TRUE(EndsWith(TaskHistory().back(), " · Scheduled restart completed"));

  // In the console: the countdown, the stop, the new launch, the history line.
  const std::vector<std::string> lines = testing::HistoryTexts(*panel_);
  // Index of the first console line that contains the text, or -1 when there is none.
  auto at = [&](const std::string& part) {
    for (size_t i = 0; i < lines.size(); i++) {
      if (lines[i].find(part) != std::string::npos) return int(i);
    }
    return -1;
  };
  const int countdown = at("Scheduled restart in 45 seconds.");
  const int stopped = at("Minecraft server stopped.");
  // The first launch left a similar line; the current PID picks out the second one.
  const int launched = at(StrFormat("Cobbleden launched Minecraft (PID %d).", panel_->app().process().PID()));
  const int completed = at("Scheduled restart completed");
  // Only the countdown needs a check against -1: a later step that is missing has index -1 and
  // breaks the rising order.
  EXPECT_TRUE(countdown >= 0 && countdown < stopped && stopped < launched && launched < completed)
      << countdown << " " << stopped << " " << launched << " " << completed;
}

TEST_F(AutomationRunning, TheOwnersStopDuringAScheduledRestartIsKept) {
  // A server slow to stop keeps the restart inside its own stop while the
  // owner presses Stop.
  testing::PrepareServerFolder(dir_, game_port_, {{"ignore-stop", "true"}});
  // The server ignores the stop command, so the restart stays in its stop until this timeout of 5
  // real seconds. That is the window in which the owner's stop has to arrive.
  ASSERT_TRUE(panel_->app().config().Update([](Config& c) { c.shutdown_timeout_sec = 5; }).ok());
  InstallCompanionAndStart();
  ASSERT_EQ(Put("/api/automation", R"({"autoUpdate":false,"restartMinutes":15})").status, 200);
  Advance(15min);
  // RunCycle blocks for as long as the server is stopping, so it gets its own thread.
  std::thread restart([&] { panel_->app().automation_loop().RunCycle(); });
  const std::string ignored = "ignore-stop is set";
  // The fake server prints this line for each stop it ignores: one means the restart's stop has
  // arrived, two that the owner's has as well. While the threads run, the checks are EXPECT and
  // not ASSERT, because returning early would destroy a joinable std::thread and end the whole
  // test program.
  EXPECT_TRUE(testing::WaitUntil([&] { return testing::CountInHistory(*panel_, ignored) == 1; }));
  std::thread owner([&] { EXPECT_EQ(panel_->Post("/api/server/stop").status, 200); });
  EXPECT_TRUE(testing::WaitUntil([&] { return testing::CountInHistory(*panel_, ignored) == 2; }));
  restart.join();
  owner.join();

  EXPECT_FALSE(panel_->app().process().Running());
  // The one launch is the original start; the restart must not bring the server back after the
  // owner's stop.
  EXPECT_EQ(testing::CountInHistory(*panel_, "Cobbleden launched Minecraft"), 1);
  ASSERT_FALSE(TaskHistory().empty());
  EXPECT_TRUE(EndsWith(TaskHistory().back(), " · Scheduled restart skipped: Minecraft was stopped by the owner"))
      << TaskHistory().back();
}

TEST_F(AutomationRunning, NothingHappensWhileHeld) {
  InstallCompanionAndStart();
  ASSERT_EQ(Put("/api/automation", R"({"autoUpdate":true,"restartMinutes":15})").status, 200);
  // Together with the restart above, this one-minute broadcast gives the loop two kinds of work
  // that the hold must suppress.
  ASSERT_EQ(Put("/api/pro/broadcasts", Json{{"serverDir", dir_},
                                             {"templates", Json::array({{{"id", "news"},
                                                                         {"label", "News"},
                                                                         {"message", "News!"},
                                                                         {"color", "aqua"},
                                                                         {"bold", false},
                                                                         {"minutes", 1}}})}}
                                            .dump())
                .status,
            200);
  testing::HttpResult held = Put(
      "/api/pro/workspace",
      R"({"backupMinutes":0,"keepBackups":7,"backupDestination":"","maintenance":true,"jobs":[]})");
  ASSERT_EQ(held.status, 200) << held.body;
  // Taken after the settings are saved, so that only entries added by the cycles would show as a
  // difference.
  const size_t history = TaskHistory().size();
  const int pid = panel_->app().process().PID();
  // Each step of a day is far beyond both intervals: over the six days, 576 restarts of 15 minutes
  // would have come due.
  for (int i = 0; i < 6; i++) {
    Advance(24h);
    panel_->app().automation_loop().RunCycle();
  }
  EXPECT_EQ(panel_->app().process().PID(), pid);
  EXPECT_EQ(applies_, 0);
  EXPECT_EQ(TaskHistory().size(), history);
  EXPECT_EQ(testing::CountInHistory(*panel_, "Scheduled restart in"), 0);
  EXPECT_EQ(Tellraws(), "");
}

TEST_F(AutomationRunning, BroadcastsReachPlayersEscapedWithTheRepeatGuard) {
  InstallCompanionAndStart();
  // The message mixes quotes, angle brackets and the {server} placeholder, so that both the
  // owner's text and the inserted server name go through escaping.
  const Json button = {{"id", "rules"},    {"label", "Rules"},   {"message", "<b>\"Be kind\"</b> on {server}"},
                       {"color", "gold"},  {"bold", true},       {"minutes", 10}};
  testing::HttpResult saved =
      Put("/api/pro/broadcasts", Json{{"serverDir", dir_}, {"templates", Json::array({button})}}.dump());
  ASSERT_EQ(saved.status, 200) << saved.body;
  // The list returns the button exactly as entered; placeholders and escapes are applied only when
  // the command is built.
  EXPECT_EQ(panel_->Get("/api/pro/broadcasts").json()["templates"][0], button);

  const std::string expected =
      R"({"bold":true,"color":"gold","text":"\u003cb\u003e\"Be kind\"\u003c/b\u003e on Night \u0026 \u003cDay\u003e"})";
  testing::HttpResult preview = panel_->Post(
      "/api/pro/broadcasts/send", Json{{"id", "rules"}, {"preview", true}, {"serverDir", dir_}}.dump());
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.json()["command"], "tellraw @a " + expected);
  EXPECT_EQ(preview.json()["label"], "Rules");

  const std::string send = Json{{"id", "rules"}, {"serverDir", dir_}}.dump();
  // Succeeds right after the preview, so a preview does not start the five-second guard.
  testing::HttpResult first = panel_->Post("/api/pro/broadcasts/send", send);
  EXPECT_EQ(first.status, 200) << first.body;
  testing::HttpResult second = panel_->Post("/api/pro/broadcasts/send", send);
  EXPECT_EQ(second.status, 429);
  EXPECT_EQ(second.json()["error"], "wait five seconds before sending this broadcast again");
  ASSERT_TRUE(testing::WaitUntil([&] { return !Tellraws().empty(); }, 10s));
  // Exactly one line: neither the preview nor the refused second send reached the server.
  EXPECT_EQ(Tellraws(), expected + "\n");
  EXPECT_TRUE(EndsWith(TaskHistory().back(), " · Broadcast sent: Rules"));

  // Another folder's list, a missing button, a label with a line break.
  EXPECT_EQ(panel_->Post("/api/pro/broadcasts/send", Json{{"id", "rules"}, {"serverDir", "/elsewhere"}}.dump())
                .json()["error"],
            "active server changed; reopen broadcast buttons");
  EXPECT_EQ(panel_->Post("/api/pro/broadcasts/send", Json{{"id", "nope"}, {"serverDir", dir_}}.dump()).status, 404);
  // A label with a line break is refused when the list is saved. The old list stays in force, as
  // the scheduled broadcast below still sends the original button.
  Json bad = button;
  bad["label"] = "Rules\nop Mallory";
  EXPECT_EQ(Put("/api/pro/broadcasts", Json{{"serverDir", dir_}, {"templates", Json::array({bad})}}.dump()).status,
            400);

  // The scheduler: sent one interval after scheduling began.
  panel_->app().automation_loop().RunCycle();
  // The cycle above only starts the interval; the button's 10 minutes are over after this step.
  Advance(10min);
  panel_->app().automation_loop().RunCycle();
  // Compares the whole file: one line from the manual send and one from the scheduler, with
  // nothing extra.
  ASSERT_TRUE(testing::WaitUntil([&] { return Tellraws() == expected + "\n" + expected + "\n"; }, 10s))
      << Tellraws();
  EXPECT_TRUE(EndsWith(TaskHistory().back(), " · Scheduled broadcast sent: Rules"));
}

TEST_F(AutomationRunning, PlayerActionsSendOnlyAllowedNames) {
  // The name and action are valid, so the refusal can only come from the server being stopped.
  testing::HttpResult stopped = panel_->Post("/api/players/action", R"({"action":"kick","name":"Alice"})");
  EXPECT_EQ(stopped.status, 400);
  EXPECT_EQ(stopped.json()["error"], "server is not running");
  StartServer();

  // The name with a line break matters most: console commands end at a line break, so "stop" would
  // run as a command of its own.
  struct Case {
    const char* action;
    std::string name;
    const char* error;
  } refused[] = {
      {"kick", "Steve 01", "invalid player name"},
      {"kick", "Steve/01", "invalid player name"},
      {"op", "Alice\nstop", "invalid player name"},
      {"op", "", "invalid player name"},
      {"op", std::string(33, 'a'), "invalid player name"},
      {"mute", "Alice", "invalid player action"},
  };
  for (const Case& c : refused) {
    testing::HttpResult r = panel_->Post("/api/players/action", Json{{"action", c.action}, {"name", c.name}}.dump());
    EXPECT_EQ(r.status, 400) << c.name;
    EXPECT_EQ(r.json()["error"], c.error) << c.name;
  }
  // Refused actions leave no entry, so the count at the end covers accepted ones only.
  EXPECT_TRUE(TaskHistory().empty());

  ASSERT_EQ(panel_->Post("/api/players/action", R"({"action":"whitelist-add","name":"Steve_01"})").status, 200);
  EXPECT_TRUE(testing::WaitForHistory(*panel_, "Added Steve_01 to the whitelist"));
  // Status 200 means the command was sent, not that it had an effect: the player was never banned,
  // and the action still gets its history entry.
  ASSERT_EQ(panel_->Post("/api/players/action", R"({"action":"unban","name":"Steve_01"})").status, 200);
  EXPECT_TRUE(testing::WaitForHistory(*panel_, "Nothing changed. The player isn't banned"));
  ASSERT_EQ(panel_->Post("/api/players/action", R"({"action":"kick","name":"Alice"})").status, 200);
  EXPECT_TRUE(testing::WaitForHistory(*panel_, "Kicked Alice: Kicked by an operator"));
  EXPECT_TRUE(EndsWith(TaskHistory().back(), " · Player action: kick Alice"));
  // One entry each for whitelist-add, unban and kick.
  EXPECT_EQ(TaskHistory().size(), 3u);
}

TEST_F(AutomationRunning, CrashRestartGoesThroughTheOperationLock) {
  ASSERT_TRUE(panel_->app().config().Update([](Config& c) { c.auto_restart = true; }).ok());
  ServerProcess::Timing timing;
  // The delay between exit and recovery leaves time for the test to take the lock in between.
  timing.restart_delay = 1500ms;
  panel_->app().process().SetTiming(timing);

  // An operation ran after the exit and has finished.
  StartServer();
  // Typed as a console command, the stop bypasses the panel's own stop request, so the panel sees
  // an exit it did not ask for and starts crash recovery.
  ASSERT_EQ(panel_->Post("/api/server/command", R"({"command":"stop"})").status, 200);
  ASSERT_TRUE(testing::WaitUntil([&] { return !panel_->app().process().Running(); }));
  { std::lock_guard op(panel_->app().restart_mu()); }
  // Taking and releasing the lock was enough: recovery treats any operation after the exit as a
  // change to the server, even one that did nothing.
  EXPECT_TRUE(testing::WaitForHistory(*panel_, "Automatic crash recovery skipped: the server was changed"));
  EXPECT_EQ(testing::CountInHistory(*panel_, "Automatic crash recovery is restarting"), 0);

  // Nothing in between: restarted.
  StartServer();
  int pid = panel_->app().process().PID();
  ASSERT_EQ(panel_->Post("/api/server/command", R"({"command":"stop"})").status, 200);
  EXPECT_TRUE(testing::WaitForHistory(*panel_, "Automatic crash recovery is restarting"));
  // Needs both conditions: a running server with the old PID would be the one that is about to
  // exit.
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return panel_->app().process().Running() && panel_->app().process().PID() != pid; }));

  // An operation that began before the exit holds the lock when the restart
  // would begin: recovery waits for it to end, then goes ahead.
  ASSERT_TRUE(testing::WaitUntil([&] { return testing::CountInHistory(*panel_, "Done (") == 3; }));
  // Three "Done (" lines are the two manual starts and the automatic restart, so this PID belongs
  // to a server that is fully up.
  pid = panel_->app().process().PID();
  {
    // Locked before the stop is sent, so the operation begins before the exit and does not count
    // as a later change. The lock is released at the end of this block, which lets recovery go on.
    std::unique_lock held(panel_->app().restart_mu());
    ASSERT_EQ(panel_->Post("/api/server/command", R"({"command":"stop"})").status, 200);
    ASSERT_TRUE(testing::WaitForHistory(*panel_, "Automatic crash recovery waits for another operation to finish"));
    EXPECT_FALSE(panel_->app().process().Running());
  }
  // The second such line: the first came from the restart with nothing in between.
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return testing::CountInHistory(*panel_, "Automatic crash recovery is restarting") == 2; }));
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return panel_->app().process().Running() && panel_->app().process().PID() != pid; }));
  // Still only the skip from the first part; waiting for the lock did not turn into another one.
  EXPECT_EQ(testing::CountInHistory(*panel_, "Automatic crash recovery skipped"), 1);
}

TEST_F(AutomationRunning, ReadsNeverCountAsChangesToTheServer) {
  // Crash recovery gives up when something changed the server after it
  // stopped; looking at things must never count as such a change.
  testing::HttpResult installed = panel_->Post("/api/pro/bridge/install", R"({"confirm":true})");
  ASSERT_EQ(installed.status, 200) << installed.body;
  // The backup is made before any counting starts; the loop only verifies it.
  testing::HttpResult made = panel_->Post("/api/pro/backups/create");
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string backup = made.json()["name"];
  // Sent back unchanged in the loop below, as a save that alters nothing.
  const Json policy = panel_->Get("/api/pro/workspace").json()["policy"];
  ASSERT_TRUE(policy.is_object());

  const OperationLock& lock = panel_->app().restart_mu();
  // The list goes beyond GET requests: verifying a backup, saving the policy or the broadcast list
  // and storing a profile leave the server itself alone, so they must not count either.
  struct Request {
    const char* method;
    const char* target;
    std::string body;
  } reads[] = {
      {"GET", "/api/pro/profiles", ""},
      {"POST", "/api/pro/backups/verify", Json{{"name", backup}}.dump()},
      {"GET", "/api/pro/bridge", ""},
      {"GET", "/api/pro/workspace", ""},
      {"PUT", "/api/pro/workspace", policy.dump()},
      {"GET", "/api/pro/broadcasts", ""},
      {"PUT", "/api/pro/broadcasts", Json{{"serverDir", dir_}, {"templates", Json::array()}}.dump()},
      {"GET", "/api/config", ""},
      {"POST", "/api/pro/profiles", R"({"action":"save","name":"Evening"})"},
  };
  for (const Request& r : reads) {
    // Read afresh for each request, so a failure points at the one that caused it.
    const uint64_t before = lock.operations();
    testing::HttpResult answer = testing::HttpRequest(panel_->port(), r.method, r.target, r.body);
    EXPECT_EQ(answer.status, 200) << r.method << " " << r.target << ": " << answer.body;
    EXPECT_EQ(lock.operations(), before) << r.method << " " << r.target;
  }

  // What changes the server still counts.
  const Json profiles = panel_->Get("/api/pro/profiles").json()["profiles"];
  // This is the "Evening" profile saved by the last request in the loop; the switch below needs
  // its id.
  ASSERT_EQ(profiles.size(), 1u) << profiles.dump();
  const uint64_t before = lock.operations();
  testing::HttpResult switched =
      panel_->Post("/api/pro/profiles", Json{{"action", "switch"}, {"id", profiles[0]["id"]}}.dump());
  EXPECT_EQ(switched.status, 200) << switched.body;
  // Exactly one more: the switch takes the operation lock once.
  EXPECT_EQ(lock.operations(), before + 1);
}

}  // namespace
}  // namespace cobbleden
