// The companion routes and the operations workspace over HTTP: the gate,
// installation and repair on a stopped and a running server, the live
// status and the actions against the real companion in the fake Paper
// server, and the workspace's policy.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "bridge/companion_jar.h"
#include "bridge/pairing.h"
#include "platform/process.h"
#include "support/ci.h"
#include "support/game_server.h"
#include "support/subprocess.h"

namespace cobbleden {
namespace {

using namespace std::chrono_literals;

// Compared as a whole, so a change to the panel's wording has to be made here too.
constexpr char kGateClosed[] = "install the required Pro companion from the setup popup";

// The version is captured by value, because the returned function runs after this call has ended.
std::function<void(Config&)> PaperServer(std::string version) {
  return [version](Config& c) {
    c.server_software = "paper";
    c.minecraft_version = version;
  };
}

// Adds a configuration step to the standard options without losing theirs. The old function is
// copied into the new one before the assignment replaces it, and it runs first, so "more" can
// override what it set.
testing::HarnessOptions FolderWith(std::function<void(Config&)> more) {
  testing::HarnessOptions o = testing::WithServerFolder();
  o.config = [first = o.config, more](Config& c) {
    first(c);
    more(c);
  };
  return o;
}

std::string ServerDir(testing::PanelHarness& panel) { return panel.app().config().Get().server_dir; }

TEST(ProApi, GateStatusAndInstallRefusalsWithoutTheCompanion) {
  testing::PanelHarness panel(FolderWith(PaperServer("1.21.4")));
  ASSERT_TRUE(MakeDirs(ServerDir(panel)).ok());

  testing::HttpResult status = panel.Get("/api/pro/bridge");
  EXPECT_EQ(status.status, 200);
  // Compares the whole body, so the order of the keys and the absence of others, such as
  // "outOfDate", count too.
  EXPECT_EQ(status.body, "{\"connected\":false,\"installed\":false,\"required\":true,\"version\":\"0.1.0\"}\n");
  // A 405 and not a 403: the status route answers without the companion, since it is what reports
  // that the companion is missing.
  EXPECT_EQ(panel.Post("/api/pro/bridge").status, 405);

  // Without the companion every method of a gated route is refused first.
  for (const char* method : {"GET", "PUT", "DELETE"}) {
    // DELETE is not a method of this route, yet it gets 403 here. Once the companion is installed
    // the same request gets 405, so the gate comes before the method check.
    testing::HttpResult r = testing::HttpRequest(panel.port(), method, "/api/pro/workspace", "{}");
    EXPECT_EQ(r.status, 403) << method;
    EXPECT_EQ(r.json()["error"], kGateClosed) << method;
  }
  for (const char* method : {"GET", "POST"}) {
    testing::HttpResult r = testing::HttpRequest(panel.port(), method, "/api/pro/bridge/action",
                                                 R"({"action":"heal","target":"x"})");
    EXPECT_EQ(r.status, 403) << method;
  }

  // Each case spoils one condition for installing: the confirmation is missing, it is a string
  // instead of true, the version is too old, or the software is not Paper.
  struct Case {
    std::string version;
    std::string software;
    std::string body;
    const char* error;
  } cases[] = {
      {"1.21.4", "paper", "{}", "confirm required companion installation and any restart"},
      {"1.21.4", "paper", "{\"confirm\":\"yes\"}", "confirm required companion installation and any restart"},
      {"1.19.4", "paper", "{\"confirm\":true}", "the companion requires Paper 1.20 or newer"},
      {"1.21.4", "vanilla", "{\"confirm\":true}", "the Pro companion requires a Paper server"},
  };
  for (const Case& c : cases) {
    // One panel serves all the cases, so both settings are written again before each request.
    ASSERT_TRUE(panel.app().config().Update([&](Config& cfg) {
      cfg.server_software = c.software;
      cfg.minecraft_version = c.version;
    }).ok());
    testing::HttpResult r = panel.Post("/api/pro/bridge/install", c.body);
    EXPECT_EQ(r.status, 400) << c.version << " " << c.body;
    EXPECT_EQ(r.json()["error"], c.error) << c.version << " " << c.body;
  }
  // No refused request may have left a pairing file behind.
  EXPECT_FALSE(StatPath(BridgePairPath(ServerDir(panel)))->exists);
}

// Runs a real server process under the panel. A test starts it itself when it needs it; after
// SetUp the folder is ready but the server is stopped and the companion is not installed.
class ProApiRunning : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_FAKE_PAPER_JAR();
    if (!platform::LookPath("java").ok()) SKIP_OR_FAIL_IN_CI("java is not on the PATH");
    // Chosen first, because the panel's configuration and the server folder must agree on the
    // port.
    game_port_ = testing::FindFreePortRun(1);
    panel_ = std::make_unique<testing::PanelHarness>(
        testing::SupervisedPanel(game_port_, PaperServer("1.21.4")));
    dir_ = ServerDir(*panel_);
    // These two names are the players that the live status is expected to show.
    testing::PrepareServerFolder(dir_, game_port_, {{"players", "Alice,Bob"}});
  }
  void TearDown() override {
    // TearDown also runs when SetUp left early, and then panel_ is still null.
    if (panel_ && panel_->app().process().Running()) {
      (void)panel_->Post("/api/server/stop");
      // Waits for the process to end, so that the panel is not destroyed while its server is still
      // stopping.
      testing::WaitUntil([&] { return !panel_->app().process().Running(); });
    }
  }
  // Asks the panel anew on each call, which is what lets WaitUntil poll it.
  Json Bridge() { return panel_->Get("/api/pro/bridge").json(); }
  testing::HttpResult Action(const std::string& action, const std::string& target) {
    return panel_->Post("/api/pro/bridge/action", Json{{"action", action}, {"target", target}}.dump());
  }
  Json Workspace() { return panel_->Get("/api/pro/workspace").json(); }
  // Finds the text anywhere inside an entry. Call it only while the gate is open: otherwise the
  // answer is an error and has no history.
  bool HistoryHas(const std::string& line) {
    // Kept in a variable because the loop refers into it; a temporary would be gone before the
    // first pass.
    const Json ws = Workspace();
    for (const Json& h : ws["history"]) {
      if (h.is_string() && h.get<std::string>().find(line) != std::string::npos) return true;
    }
    return false;
  }

  int game_port_ = 0;
  std::unique_ptr<testing::PanelHarness> panel_;
  std::string dir_;
};

TEST_F(ProApiRunning, InstallThenLiveStatusActionsAndRepairWhileRunning) {
  testing::HttpResult installed = panel_->Post("/api/pro/bridge/install", R"({"confirm":true})");
  ASSERT_EQ(installed.status, 200) << installed.body;
  // Nothing was running, so nothing was restarted.
  EXPECT_EQ(installed.body, "{\"ok\":true,\"restarted\":false}\n");
  // Kept for comparison with the file after the repair.
  const std::string pairing = testing::ReadTestFile(BridgePairPath(dir_));
  // Installed, server stopped: the plugin is not asked.
  EXPECT_EQ(Bridge(), Json::parse(R"({"connected":false,"installed":true,"required":true,"version":"0.1.0"})"));
  EXPECT_TRUE(HistoryHas("Required Pro companion installed and paired locally"));

  ASSERT_EQ(panel_->Post("/api/server/start").status, 200);
  // The start request returns before the companion has connected, so the status is polled.
  ASSERT_TRUE(testing::WaitUntil([&] { return Bridge()["connected"] == true; }, 90s)) << Bridge().dump();
  Json live = Bridge()["live"];
  ASSERT_EQ(live["players"].size(), 2u) << live.dump();
  // Actions name a player by UUID, which is taken from the live status.
  std::string alice;
  for (const Json& p : live["players"]) {
    if (p["name"] == "Alice") alice = p["uuid"];
    EXPECT_TRUE(p["inventory"].is_array());
  }
  ASSERT_FALSE(alice.empty());
  EXPECT_EQ(live["plugins"][0]["name"], "Lanternlink");

  // An action through the panel, then its effect in the next status.
  ASSERT_TRUE(panel_->app().process().Command("fake hurt Alice 5").ok());
  testing::HttpResult healed = Action("heal", alice);
  EXPECT_EQ(healed.status, 200) << healed.body;
  EXPECT_EQ(healed.json(), Json::parse(R"({"ok":true})"));
  // A copy in a variable, since the loop walks through its inside.
  const Json after_heal = Bridge();
  for (const Json& p : after_heal["live"]["players"]) {
    if (p["uuid"] == alice) {
      EXPECT_EQ(p["health"], 20.0);
    }
  }
  EXPECT_TRUE(HistoryHas("Companion action: heal " + alice));

  // The first two are refused with the panel's own text, an overlong target getting the same one
  // as an unknown action. The "bridge response:" prefix marks errors that came back from the
  // companion.
  struct Case {
    const char* action;
    std::string target;
    const char* error;
  } refusals[] = {
      {"feed", alice, "unsupported companion action"},
      {"kick", std::string(129, 'a'), "unsupported companion action"},
      {"heal", "00000000-0000-0000-0000-000000000000", "bridge response: Player offline"},
      {"world-day", "nowhere", "bridge response: World not loaded"},
  };
  for (const Case& c : refusals) {
    testing::HttpResult r = Action(c.action, c.target);
    EXPECT_EQ(r.status, 400) << c.action;
    EXPECT_EQ(r.json()["error"], c.error) << c.action;
  }
  EXPECT_EQ(Action("world-night", "world").status, 200);
  // Before the installation this request got 403; with the gate open the method check is reached.
  EXPECT_EQ(testing::HttpRequest(panel_->port(), "GET", "/api/pro/bridge/action").status, 405);

  // Repair while running: announced, stopped, reinstalled with the same
  // pairing, and running again before the answer.
  testing::HttpResult repaired = panel_->Post("/api/pro/bridge/install", R"({"confirm":true})");
  ASSERT_EQ(repaired.status, 200) << repaired.body;
  EXPECT_EQ(repaired.body, "{\"ok\":true,\"restarted\":true}\n");
  EXPECT_TRUE(panel_->app().process().Running());
  // A repair must keep the pairing byte for byte.
  EXPECT_EQ(testing::ReadTestFile(BridgePairPath(dir_)), pairing);
  EXPECT_TRUE(StatPath(BridgeConfigPath(dir_) + ".before-panel")->exists);
  EXPECT_GE(testing::CountInHistory(*panel_, "Installing the Pro companion. Server restarting."), 1);
  // A running process is not yet a connected companion, so the wait is needed again after the
  // restart.
  ASSERT_TRUE(testing::WaitUntil([&] { return Bridge()["connected"] == true; }, 90s)) << Bridge().dump();

  // A jar one byte different from the panel's is not the companion: the
  // status says so plainly and the gate closes.
  testing::WriteTestFile(BridgeJarPath(dir_), std::string(CompanionJar()) + "x");
  Json stale = Bridge();
  // With no jar at all, "installed" is also false but "outOfDate" is left out; the two together
  // tell a differing jar from a missing one.
  EXPECT_EQ(stale["installed"], false);
  EXPECT_EQ(stale["outOfDate"], true);
  EXPECT_TRUE(stale["notice"].is_string());
  EXPECT_EQ(panel_->Get("/api/pro/workspace").status, 403);
}

TEST_F(ProApiRunning, ARestartThatDiesAtOnceIsReportedNotCountedAsDone) {
  ASSERT_EQ(panel_->Post("/api/server/start").status, 200);
  ASSERT_TRUE(testing::WaitForHistory(*panel_, "Done ("));
  // From now on Java dies as soon as it is launched.
  const std::string java = JoinPath(dir_, "dying-java");
  // Ignores its arguments and exits with 1, which is where "exit status 1" below comes from.
  testing::WriteTestFile(java, "#!/bin/sh\nexit 1\n");
  ASSERT_EQ(chmod(java.c_str(), 0755), 0);
  // The running server keeps the Java it was started with; the new path counts from the next
  // start, the one the installation makes.
  ASSERT_TRUE(panel_->app().config().Update([&](Config& c) { c.java_path = java; }).ok());

  testing::HttpResult installed = panel_->Post("/api/pro/bridge/install", R"({"confirm":true})");
  // Still 200, because the installation succeeded; the failed restart is reported beside it in
  // "restartError".
  ASSERT_EQ(installed.status, 200) << installed.body;
  EXPECT_EQ(installed.json()["restarted"], false) << installed.body;
  EXPECT_EQ(installed.json()["restartError"], "exit status 1") << installed.body;
  EXPECT_FALSE(panel_->app().process().Running());
  EXPECT_TRUE(HistoryHas("Restart after companion installation failed: exit status 1"));
  // The companion itself is in place.
  EXPECT_EQ(Bridge()["installed"], true);
}

TEST_F(ProApiRunning, WorkspacePolicyIsCheckedSavedAndScheduled) {
  // Opens the gate; without it every workspace request below would get 403. The server stays
  // stopped throughout.
  ASSERT_EQ(panel_->Post("/api/pro/bridge/install", R"({"confirm":true})").status, 200);

  Json ws = Workspace();
  EXPECT_EQ(ws["serverDir"], dir_);
  EXPECT_EQ(ws["policy"]["keepBackups"], 7);
  EXPECT_EQ(ws["policy"]["backupMinutes"], 0);
  EXPECT_EQ(ws["backups"], Json::array());
  EXPECT_EQ(ws["backupError"], "");

  // Starts from the policy just read and changes one field, so the request carries all the others
  // unchanged.
  Json policy = ws["policy"];
  policy["backupMinutes"] = 60;
  testing::HttpResult saved = testing::HttpRequest(panel_->port(), "PUT", "/api/pro/workspace", policy.dump());
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json()["policy"]["backupMinutes"], 60);
  // Going from 0 to 60 minutes must move the next backup; only the change is checked, not the time
  // itself.
  EXPECT_NE(saved.json()["nextBackup"], ws["nextBackup"]);
  EXPECT_TRUE(HistoryHas("Pro backup and task policy saved"));

  policy["keepBackups"] = 0;
  testing::HttpResult bad = testing::HttpRequest(panel_->port(), "PUT", "/api/pro/workspace", policy.dump());
  EXPECT_EQ(bad.status, 400) << bad.body;
  // Read back from the panel: the refused policy must not have replaced the stored 7, even in
  // part.
  EXPECT_EQ(Workspace()["policy"]["keepBackups"], 7);
  EXPECT_EQ(testing::HttpRequest(panel_->port(), "PUT", "/api/pro/workspace", "{").status, 400);

  testing::HttpResult other = testing::HttpRequest(panel_->port(), "DELETE", "/api/pro/workspace");
  EXPECT_EQ(other.status, 405);
  EXPECT_EQ(other.json()["error"], "use GET or PUT");
  // This 405 carries no Allow header; the error text names the methods instead.
  EXPECT_EQ(other.Header("allow"), "");
}

}  // namespace
}  // namespace cobbleden
