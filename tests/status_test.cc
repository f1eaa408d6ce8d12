// GET /api/status through the real HTTP API in each state of the panel and
// the game server.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/file_util.h"
#include "base/strings.h"
#include "network/local_addresses.h"
#include "setup/ownership.h"
#include "support/game_server.h"
#include "support/subprocess.h"

namespace cobbleden {
namespace {

using testing::FindFreePortRun;
using testing::HarnessOptions;
using testing::PanelHarness;
using testing::WaitUntil;

// The order matters: the first test looks for these keys in the raw body in this sequence, so a
// new key belongs here at the place where the answer writes it. The last two entries stand outside
// the alphabetical run.
const char* const kKeys[] = {"config",   "dataDir",          "health",      "lastExitError",
                             "localAddress", "minecraft",     "mspt",        "pid",
                             "platform", "requiredJava",     "running",     "serverFolderExists",
                             "serverOwned",
                             "system",   "tps",              "uptimeSeconds",
                             "serverJarExists", "eulaAccepted"};

TEST(Status, BeforeSetupOnlyTheWizardNote) {
  PanelHarness panel;
  testing::HttpResult r = panel.Get("/api/status");
  ASSERT_EQ(r.status, 200);
  Json status = r.json();
  // Fifteen keys plus the Java the configured version needs, in
  // alphabetical order; then what a start needs.
  std::vector<std::string> keys;
  for (auto it = status.begin(); it != status.end(); ++it) keys.push_back(it.key());
  // A sorted copy is compared as a whole, so a missing key, an extra key or a renamed key fails
  // here, whatever its place in the body.
  std::vector<std::string> expected(std::begin(kKeys), std::end(kKeys));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keys, expected);  // the parser's order; the answer's is checked below
  size_t last = 0;
  for (const char* k : kKeys) {
    // The quotes and the colon keep a key's name from matching inside plain text. The search takes
    // the first hit in the whole body, so a nested object written earlier with a key of the same
    // name would be found instead. The opening brace sits at 0, which lets the first key pass the
    // strict comparison with the initial 0.
    size_t at = r.body.find(std::string("\"") + k + "\":");
    EXPECT_GT(at, last) << k;
    last = at;
  }

  // Stops the test if the count is off, since the lines below index the first note.
  ASSERT_EQ(status["health"].size(), 1u);
  EXPECT_EQ(status["health"][0]["level"], "info");
  EXPECT_EQ(status["health"][0]["text"], "Finish the setup wizard to create or import a server.");
  // Compared as a whole object, so a field added to it must be added here too.
  EXPECT_EQ(status["minecraft"],
            Json::parse(R"({"online":false,"playersOnline":0,"playersMax":0,"version":"",)"
                        R"("motd":"","latencyMs":0})"));
  EXPECT_EQ(status["platform"], "linux");
  EXPECT_EQ(status["running"], false);
  EXPECT_EQ(status["pid"], 0);
  EXPECT_EQ(status["dataDir"], panel.data_dir());
  // The embedded config must be the same document that the config route serves, not a reduced
  // copy.
  EXPECT_EQ(status["config"], panel.Get("/api/config").json());
  std::vector<std::string> local = LocalIPv4s();
  // A machine without a local IPv4 address gets an empty string; otherwise the first address of
  // the list is the one shown.
  EXPECT_EQ(status["localAddress"], local.empty() ? "" : local.front());

  const Json& system = status["system"];
  EXPECT_EQ(system["os"], "linux");
  EXPECT_NE(system["arch"], "");
  EXPECT_GT(system["cpuCores"].get<int>(), 0);
  EXPECT_GT(system["memoryTotal"].get<uint64_t>(), 0u);
  // Exact equality can be asked for because the three figures come from the same answer; figures
  // from two requests could differ while memory use changes.
  EXPECT_EQ(system["memoryUsed"].get<uint64_t>() + system["memoryFree"].get<uint64_t>(),
            system["memoryTotal"].get<uint64_t>());
  EXPECT_GT(system["diskTotal"].get<uint64_t>(), 0u);
  EXPECT_EQ(system["serverMemory"], 0);
  // This machine's Java is the one the tests run the fake server with.
  EXPECT_EQ(system["javaFound"], true);
  EXPECT_GE(system["javaMajor"].get<int>(), 17);
  // Needs an OpenJDK on the test machine, because the start of the version text is compared.
  EXPECT_TRUE(StartsWith(system["javaVersion"].get<std::string>(), "openjdk version"));

  testing::HttpResult post = panel.Post("/api/status");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.Header("allow"), "GET");
  // With a trailing slash it is a different path and is not found, rather than redirected or
  // served.
  EXPECT_EQ(panel.Get("/api/status/").status, 404);
}

TEST(Status, AfterSetupEachFolderStateHasItsNote) {
  struct Case {
    const char* name;
    // Runs after the common settings are in place and the server folder exists, so a case can
    // write into that folder or point the config at another path under scratch.
    std::function<void(Config&, const std::string& scratch)> setup;
    bool folder_exists;
    bool owned;
    const char* first_level;
    // A null text means that just the level of the first note is compared.
    const char* first_text;
    bool startable = false;  // the jar and an accepted EULA are there
  } cases[] = {
      {"stopped", [](Config&, const std::string&) {}, true, false, "info",
       "Minecraft is OFFLINE. Starting Cobbleden does not automatically start Minecraft; press "
       "Start Server when you are ready."},
      {"created by the panel",
       [](Config& c, const std::string&) {
         // Ownership takes both the flag in the config and the marker in the folder. The case
         // below that writes the marker alone expects serverOwned to be false.
         c.server_created_by_panel = true;
         EXPECT_TRUE(WriteOwnershipMarker(c.server_dir).ok());
       },
       true, true, "info", nullptr},
      {"jar and EULA in place",
       [](Config& c, const std::string&) {
         // Filler bytes are enough here, as nothing in this test launches the jar.
         testing::WriteTestFile(JoinPath(c.server_dir, "server.jar"), std::string(4096, 'j'));
         testing::WriteTestFile(JoinPath(c.server_dir, "eula.txt"), "eula=true\n");
       },
       true, false, "info", nullptr, true},
      {"marker without the flag",
       [](Config& c, const std::string&) { EXPECT_TRUE(WriteOwnershipMarker(c.server_dir).ok()); },
       true, false, "info", nullptr},
      {"missing folder",
       [](Config& c, const std::string& scratch) { c.server_dir = JoinPath(scratch, "gone"); }, false,
       false, "bad",
       "The configured Minecraft server folder is missing. Reconnect/import it or start fresh."},
      {"folder is a file",
       [](Config& c, const std::string& scratch) {
         // The path exists but is not a folder, and is reported like a missing one:
         // serverFolderExists is false and the first note is bad.
         c.server_dir = JoinPath(scratch, "file");
         testing::WriteTestFile(c.server_dir, "not a folder");
       },
       false, false, "bad", nullptr},
  };
  // Nothing of the test listens on this port, so the ping finds no server and online stays false
  // in each case.
  const int closed_port = FindFreePortRun(1);
  for (const Case& c : cases) {
    // Declared before the panel, so the folder is removed after the panel has been destroyed.
    testing::TempDir scratch;
    HarnessOptions options;
    options.config = [&](Config& cfg) {
      cfg.first_run_done = true;
      cfg.server_port = closed_port;
      cfg.server_dir = scratch.Sub("server");
      // Comes before the case's own setup, which may write files into this folder. A failed
      // assertion here leaves the lambda, not the test.
      ASSERT_TRUE(MakeDirs(cfg.server_dir).ok());
      c.setup(cfg, scratch.path());
    };
    PanelHarness panel(options);
    Json status = panel.Get("/api/status").json();
    EXPECT_EQ(status["serverFolderExists"], c.folder_exists) << c.name;
    EXPECT_EQ(status["serverOwned"], c.owned) << c.name;
    EXPECT_EQ(status["serverJarExists"], c.startable) << c.name;
    EXPECT_EQ(status["eulaAccepted"], c.startable) << c.name;
    EXPECT_EQ(status["minecraft"]["online"], false) << c.name;
    // Also guards the indexing below: the first note is about the server and the second about
    // Java.
    ASSERT_EQ(status["health"].size(), 3u) << c.name;  // no tick-rate note at TPS 0
    EXPECT_EQ(status["health"][0]["level"], c.first_level) << c.name;
    if (c.first_text) {
      EXPECT_EQ(status["health"][0]["text"], c.first_text) << c.name;
    }
    EXPECT_EQ(status["health"][1]["level"], "good") << c.name;
    EXPECT_TRUE(StartsWith(status["health"][1]["text"].get<std::string>(), "Java detected: "));
  }
}

// One panel and one folder serve two runs of the fake server, with the switches rewritten between
// them while the server is stopped.
TEST(Status, StartingThenOnlineAndAPingThatNeverAnswers) {
  REQUIRE_FAKE_PAPER_JAR();
  const int game_port = FindFreePortRun(1);
  PanelHarness panel(testing::SupervisedPanel(game_port));
  const std::string dir = panel.app().config().Get().server_dir;

  // Running, but the game port never opens: STARTING.
  testing::PrepareServerFolder(dir, game_port, {{"no-ping", "true"}});
  ASSERT_EQ(panel.Post("/api/server/start").status, 200);
  // The server has announced that it is done, yet the status below still says STARTING: the open
  // port decides, not the console text.
  ASSERT_TRUE(testing::WaitForHistory(panel, "Done ("));
  // The server's memory comes with the host figures' next background
  // round, which a busy machine may hold back behind the first Java check.
  Json status;
  EXPECT_TRUE(WaitUntil([&] {
    status = panel.Get("/api/status").json();
    return status["system"]["serverMemory"].get<uint64_t>() > 0;
  }));
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["minecraft"]["online"], false);
  EXPECT_EQ(status["health"][0]["level"], "warn");
  EXPECT_EQ(status["health"][0]["text"],
            StrFormat("Minecraft is STARTING. Wait for the green ONLINE light before connecting. "
                      "Port %d is not ready yet.",
                      game_port));
  EXPECT_GT(status["system"]["serverMemory"].get<uint64_t>(), 0u);
  ASSERT_EQ(panel.Post("/api/server/stop").status, 200);

  // A game port that accepts but never answers: connected, nothing known;
  // the status still answers, and other requests are served meanwhile.
  // The ping runs in the background, so the port shows as open on one of
  // the next polls.
  testing::PrepareServerFolder(dir, game_port, {{"ping-hang", "true"}});
  ASSERT_EQ(panel.Post("/api/server/start").status, 200);
  // The history still holds the line from the first run, so waiting for the text alone would
  // return at once; the second occurrence belongs to this run.
  ASSERT_TRUE(WaitUntil([&] { return testing::CountInHistory(panel, "Done (") == 2; }));
  Json hanging;
  // The polling thread alone writes hanging until the join, and the test reads it after that. The
  // console request in between shows that a hanging ping does not block other routes.
  std::thread poll([&] {
    (void)WaitUntil([&] {
      hanging = panel.Get("/api/status").json();
      return hanging["minecraft"]["online"] == true;
    });
  });
  EXPECT_EQ(panel.Get("/api/console/history").status, 200);
  poll.join();
  EXPECT_EQ(hanging["minecraft"]["online"], true);
  EXPECT_EQ(hanging["minecraft"]["playersMax"], 0);
  EXPECT_EQ(hanging["minecraft"]["latencyMs"], 0);
  ASSERT_EQ(panel.Post("/api/server/stop").status, 200);
}

TEST(ControlRoutes, AcceptOnlyPost) {
  PanelHarness panel;
  // A GET must not set off an action, so these routes refuse it and name POST in the Allow header,
  // the mirror image of the status route.
  for (const char* route : {"/api/server/start", "/api/server/stop", "/api/server/restart",
                            "/api/server/kill", "/api/server/command", "/api/server/open-folder",
                            "/api/java/install"}) {
    testing::HttpResult r = panel.Get(route);
    EXPECT_EQ(r.status, 405) << route;
    EXPECT_EQ(r.Header("allow"), "POST") << route;
    EXPECT_EQ(r.json()["error"], "method not allowed") << route;
  }
}

TEST(ControlRoutes, JavaInstallationNamesThePackageToInstall) {
  PanelHarness panel;
  struct Case {
    std::string body;
    // The version expected in the hint. A request for 17 is answered with 25, while 21 is passed
    // on as it is. An empty or unreadable body also gives 25 instead of a 400.
    int major;
  } cases[] = {{R"({"major":17})", 25}, {"", 25}, {R"({"major":21})", 21}, {"not json", 25}};
  for (const Case& c : cases) {
    testing::HttpResult r = panel.Post("/api/java/install", c.body);
    EXPECT_EQ(r.status, 501) << c.body;
    EXPECT_EQ(r.json()["error"], "automatic Java installation is not available on Linux");
    // The number appears twice, so for 21 the text must read both "Install Java 21" and
    // "openjdk-21-jre-headless".
    EXPECT_EQ(r.json()["hint"],
              StrFormat("Install Java %d with your distribution's package manager (on Debian or "
                        "Ubuntu: sudo apt install openjdk-%d-jre-headless), then restart the panel.",
                        c.major, c.major))
        << c.body;
  }
}

}  // namespace
}  // namespace cobbleden
