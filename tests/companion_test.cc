// The companion plugin itself: the jar the panel embeds, installed by the
// panel's own install code into the fake Paper server, which loads it as a
// real server would; the panel's bridge client then drives it over its
// loopback HTTP port.
#include <gtest/gtest.h>

#include "base/file_util.h"
#include "bridge/actions.h"
#include "bridge/bridge_client.h"
#include "bridge/companion_jar.h"
#include "bridge/install.h"
#include "bridge/pairing.h"
#include "bridge/presence.h"
#include "platform/process.h"
#include "support/ci.h"
#include "support/game_server.h"
#include "support/paper_process.h"
#include "support/panel_harness.h"
#include "support/subprocess.h"

namespace cobbleden {
namespace {

using namespace std::chrono_literals;
using testing::PaperProcess;
using testing::TempDir;

constexpr char kListening[] = "[Lanternlink] Panel bridge listening on the local host only";
constexpr char kOddPlayer[] = "Q\"uote\\ \x01\ttab";
constexpr char kOddWorld[] = "w\"orld\x02 x";

std::string BuiltJarPath() { return std::string(COBBLEDEN_BUILD_DIR) + "/companion/Lanternlink.jar"; }

// Java, the fake server and the companion jar; under CI their absence is a
// failure, elsewhere the test is skipped with the reason.
#define REQUIRE_JAVA_AND_JARS()                                                      \
  do {                                                                               \
    REQUIRE_FAKE_PAPER_JAR();                                                        \
    if (!platform::LookPath("java").ok()) SKIP_OR_FAIL_IN_CI("java is not on the PATH"); \
    if (CompanionJar().empty()) SKIP_OR_FAIL_IN_CI("the companion jar is empty");    \
  } while (0)

class CompanionTest : public ::testing::Test {
 protected:
  // Prepares the server folder with the fake's switches, installs and pairs
  // the companion as the panel does, and starts the server.
  void StartServer(const std::map<std::string, std::string>& switches) {
    testing::PrepareServerFolder(dir_.path(), testing::FindFreePortRun(1), switches);
    Result<BridgeInstallReport> installed = InstallBridgeFiles(dir_.path(), CompanionJar(), {});
    ASSERT_TRUE(installed.ok()) << installed.status().message();
    ASSERT_TRUE(BridgeInstalled(dir_.path(), CompanionJar()));
    Result<BridgePair> pair = ReadBridgePair(dir_.path());
    ASSERT_TRUE(pair.ok());
    pair_ = *pair;
    Start();
  }
  void Start() {
    Result<std::unique_ptr<PaperProcess>> server = PaperProcess::Start(testing::FakePaperJar(), dir_.path());
    ASSERT_TRUE(server.ok()) << server.status().message();
    server_ = std::move(*server);
    ASSERT_TRUE(server_->WaitFor("For help, type \"help\"")) << server_->console();
  }

  Result<Json> Status() { return CallBridge(pair_, "GET", "/status"); }
  // The snapshot once a capture has happened.
  Json ReadySnapshot() {
    Json snapshot;
    EXPECT_TRUE(testing::WaitUntil([&] {
      Result<Json> s = Status();
      if (s.ok()) snapshot = *s;
      return s.ok() && (*s)["ready"] == true;
    }, 30s)) << server_->console();
    return snapshot;
  }
  Result<Json> Action(const std::string& action, const std::string& target) {
    return RunBridgeAction(dir_.path(), {action, target}, [this](std::string line) { notes_.push_back(line); });
  }
  std::string ActionError(const std::string& action, const std::string& target) {
    Result<Json> r = Action(action, target);
    return r.ok() ? "ok: " + r->dump() : r.status().message();
  }
  // Sends console commands and waits until the last one has been answered.
  void Commands(const std::vector<std::string>& lines, const std::string& last_answer) {
    for (const std::string& line : lines) ASSERT_TRUE(server_->Command(line).ok());
    ASSERT_TRUE(server_->WaitFor(last_answer)) << server_->console();
  }
  testing::HttpResult Raw(const std::string& method, const std::string& target,
                          const testing::Headers& headers) {
    return testing::HttpRequest(pair_.port, method, target, {}, headers);
  }

  // The UUID the server gave a player who joined, from its console line.
  std::string JoinedId(const std::string& name) {
    const std::string line = "UUID of player " + name + " is ";
    EXPECT_TRUE(server_->WaitFor(line));
    const std::string console = server_->console();
    size_t at = console.find(line);
    return at == std::string::npos ? "" : console.substr(at + line.size(), 36);
  }

  static const Json* Find(const Json& list, const std::string& name) {
    for (const Json& item : list) {
      if (item["name"] == name) return &item;
    }
    return nullptr;
  }

  TempDir dir_;
  BridgePair pair_;
  std::unique_ptr<PaperProcess> server_;
  std::vector<std::string> notes_;
};

TEST_F(CompanionTest, EmbeddedJarIsTheBuiltJar) {
  Result<std::string> built = ReadFile(BuiltJarPath());
  ASSERT_TRUE(built.ok()) << built.status().message();
  EXPECT_EQ(CompanionJar(), *built);
  EXPECT_EQ(CompanionJar().substr(0, 4), std::string_view("PK\x03\x04", 4));
}

TEST_F(CompanionTest, SnapshotAndActionsThroughTheRealPlugin) {
  REQUIRE_JAVA_AND_JARS();
  StartServer({{"players", "Alice,Bob"}});
  ASSERT_TRUE(server_->WaitFor(kListening)) << server_->console();
  Commands({"op Alice", "fake clear Bob", "fake hurt Alice 7.5", R"(fake join "Q\"uote\\ \u0001\ttab")",
            R"(fake world "w\"orld\u0002 x")", "fake storm world on"},
           "fake: storm on in world");

  // A successful action captures at once, so the next status shows all of the above.
  ASSERT_TRUE(Action("world-night", "world_nether").ok());
  Result<Json> status = Status();
  ASSERT_TRUE(status.ok()) << status.status().message();
  const Json& s = *status;
  EXPECT_EQ(s["ready"], true);
  EXPECT_EQ(s["bridgeVersion"], "0.1.0");
  EXPECT_TRUE(s["capturedAt"].is_number_integer());
  EXPECT_EQ(s["serverVersion"], "1.21.4-232-a1b2c3d (MC: 1.21.4)");

  ASSERT_EQ(s["players"].size(), 3u) << s.dump();
  const Json* alice = Find(s["players"], "Alice");
  const Json* bob = Find(s["players"], "Bob");
  const Json* odd = Find(s["players"], kOddPlayer);  // quotes and control characters round-trip
  ASSERT_TRUE(alice && bob && odd) << s.dump();
  EXPECT_EQ((*alice)["world"], "world");
  EXPECT_EQ((*alice)["health"], 12.5);
  EXPECT_EQ((*alice)["food"], 20);
  EXPECT_EQ((*alice)["level"], 3);
  EXPECT_EQ((*alice)["op"], true);
  EXPECT_EQ((*alice)["inventory"], Json::parse(R"([{"slot":0,"material":"DIAMOND_SWORD","amount":1},
      {"slot":1,"material":"BREAD","amount":16},{"slot":8,"material":"TORCH","amount":64}])"));
  EXPECT_EQ((*bob)["op"], false);
  EXPECT_EQ((*bob)["inventory"], Json::array());
  const std::string alice_id = (*alice)["uuid"];
  const std::string bob_id = (*bob)["uuid"];
  EXPECT_EQ(alice_id, JoinedId("Alice"));

  ASSERT_EQ(s["worlds"].size(), 4u) << s.dump();
  const Json* world = Find(s["worlds"], "world");
  const Json* nether = Find(s["worlds"], "world_nether");
  const Json* odd_world = Find(s["worlds"], kOddWorld);
  ASSERT_TRUE(world && nether && odd_world) << s.dump();
  EXPECT_EQ((*world)["players"], 3);
  EXPECT_EQ((*world)["loadedChunks"], 441);
  EXPECT_EQ((*world)["entities"], 87 + 3);
  EXPECT_EQ((*world)["storm"], true);
  EXPECT_EQ((*nether)["time"], 13000);
  EXPECT_EQ(s["plugins"], Json::parse(R"([{"name":"Lanternlink","version":"0.1.0","enabled":true}])"));

  // Heal, then the status already shows the new health and food.
  Commands({"fake hurt Alice 3"}, "Alice now has 9.5 health");
  Result<Json> healed = Action("heal", alice_id);
  ASSERT_TRUE(healed.ok()) << healed.status().message();
  EXPECT_EQ(*healed, Json::parse(R"({"ok":true})"));
  EXPECT_EQ((*Find((*Status())["players"], "Alice"))["health"], 20.0);
  EXPECT_EQ(notes_.back(), "Companion action: heal " + alice_id);

  // World actions, the odd world name travelling form-encoded.
  ASSERT_TRUE(Action("world-clear", "world").ok());
  ASSERT_TRUE(Action("world-day", kOddWorld).ok());
  Json after = *Status();
  EXPECT_EQ((*Find(after["worlds"], "world"))["storm"], false);
  EXPECT_EQ((*Find(after["worlds"], kOddWorld))["time"], 1000);

  // Kick: the player leaves with the plugin's reason and is offline afterwards.
  ASSERT_TRUE(Action("kick", bob_id).ok());
  EXPECT_TRUE(server_->WaitFor("Bob lost connection: A server administrator removed you")) << server_->console();
  EXPECT_EQ(Find((*Status())["players"], "Bob"), nullptr);

  // A health that is not a number reads as null; the snapshot stays valid.
  Commands({"fake hurt Alice NaN"}, "Alice now has NaN health");
  ASSERT_TRUE(Action("world-day", "world").ok());
  Result<Json> odd_health = Status();
  ASSERT_TRUE(odd_health.ok()) << odd_health.status().message();
  EXPECT_TRUE((*Find((*odd_health)["players"], "Alice"))["health"].is_null());

  // The plugin's refusals, as the owner reads them.
  struct Case {
    const char* action;
    std::string target;
    const char* error;
  } cases[] = {
      {"world-day", "nowhere", "bridge response: World not loaded"},
      {"heal", "Alice", "bridge response: Player offline"},  // a name is not a UUID
      {"kick", bob_id, "bridge response: Player offline"},
      {"heal", "00000000-0000-0000-0000-000000000000", "bridge response: Player offline"},
  };
  for (const Case& c : cases) EXPECT_EQ(ActionError(c.action, c.target), c.error) << c.action << " " << c.target;
}

TEST_F(CompanionTest, WireProtocolDetails) {
  REQUIRE_JAVA_AND_JARS();
  StartServer({{"players", "Alice"}});
  ASSERT_TRUE(server_->WaitFor(kListening));
  ReadySnapshot();
  std::string wrong = pair_.token;
  wrong.back() = wrong.back() == '0' ? '1' : '0';

  struct Case {
    const char* method;
    std::string target;
    testing::Headers headers;
    int status;
    std::string body;  // "" when only the status is checked
  } cases[] = {
      {"GET", "/status", {}, 401, R"({"error":"Unauthorized"})"},
      {"GET", "/status", {{"X-Panel-Token", wrong}}, 401, R"({"error":"Unauthorized"})"},
      {"POST", "/action?action=heal&target=x", {{"X-Panel-Token", wrong}}, 401, R"({"error":"Unauthorized"})"},
      {"GET", "/status", {{"x-PANEL-token", pair_.token}}, 200, ""},
      {"POST", "/status", {{"X-Panel-Token", pair_.token}}, 405, "{}"},
      {"GET", "/action?action=heal&target=x", {{"X-Panel-Token", pair_.token}}, 405, "{}"},
      {"POST", "/action?action=heal&target=" + std::string(2040, 'a'), {{"X-Panel-Token", pair_.token}}, 400,
       "{}"},
      {"POST", "/action?action=heal", {{"X-Panel-Token", pair_.token}}, 400,
       R"({"error":"Missing target or action"})"},
      {"POST", "/action?action=feed&target=" + JoinedId("Alice"), {{"X-Panel-Token", pair_.token}}, 400,
       R"({"error":"Unsupported action"})"},
      {"POST", "/action?action=world-sunset&target=world", {{"X-Panel-Token", pair_.token}}, 400,
       R"({"error":"Unsupported action"})"},
      // Later names win; "+" is a space, so no world matches.
      {"POST", "/action?action=heal&action=world-day&target=world+x", {{"X-Panel-Token", pair_.token}}, 400,
       R"({"error":"World not loaded"})"},
      {"POST", "/action?target=world&action=world-day&extra", {{"X-Panel-Token", pair_.token}}, 200,
       R"({"ok":true})"},
  };
  for (const Case& c : cases) {
    testing::HttpResult r = Raw(c.method, c.target, c.headers);
    SCOPED_TRACE(std::string(c.method) + " " + c.target.substr(0, 80));
    EXPECT_EQ(r.status, c.status) << r.body;
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body);
    }
    EXPECT_EQ(r.Header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.Header("cache-control"), "no-store");
  }
  // The panel's client reports a refused token without quoting it.
  Result<Json> refused = CallBridge({pair_.port, wrong}, "GET", "/status");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().message(), "bridge response: Unauthorized");
}

TEST_F(CompanionTest, NotReadyBeforeTheFirstCaptureAndBusyWhileTheMainThreadStalls) {
  REQUIRE_JAVA_AND_JARS();
  StartServer({{"players", "Alice"}, {"freeze-ms", "7000"}});
  ASSERT_TRUE(server_->WaitFor(kListening));
  ASSERT_TRUE(server_->WaitFor("fake: the server thread is frozen"));
  Result<Json> early = Status();
  ASSERT_TRUE(early.ok()) << early.status().message();
  EXPECT_EQ(early->dump(), R"({"ready":false})");

  // The main thread does not run the kick within 5 seconds: busy, and the
  // kick is dropped rather than run late.
  EXPECT_EQ(ActionError("kick", JoinedId("Alice")), "bridge response: Server busy or stopping");
  ASSERT_TRUE(server_->WaitFor("fake: the server thread is running again", 10s));
  Json snapshot = ReadySnapshot();
  EXPECT_NE(Find(snapshot["players"], "Alice"), nullptr) << snapshot.dump();
  EXPECT_EQ(server_->console().find("Alice lost connection"), std::string::npos);
}

TEST_F(CompanionTest, DisablesItselfWithoutAPairingOrWithItsPortTaken) {
  REQUIRE_JAVA_AND_JARS();
  // Installed by the panel, then the port is taken by another program.
  testing::PortHolder holder(0);
  ASSERT_TRUE(holder.ok());
  testing::PrepareServerFolder(dir_.path(), testing::FindFreePortRun(1), {});
  ASSERT_TRUE(InstallBridgeFiles(dir_.path(), CompanionJar(), {}).ok());
  pair_ = *ReadBridgePair(dir_.path());
  pair_.port = holder.port();
  testing::WriteTestFile(BridgeConfigPath(dir_.path()), EncodeBridgeConfigYml(pair_));
  Start();
  EXPECT_TRUE(server_->WaitFor("ERROR]: [Lanternlink] Bridge failed: ")) << server_->console();
  EXPECT_TRUE(server_->WaitFor("[Lanternlink] Disabling Lanternlink v0.1.0"));
  EXPECT_EQ(server_->Stop(), 0);

  // Never paired: the default configuration has no token.
  ASSERT_TRUE(RemoveFile(BridgeConfigPath(dir_.path())).ok());
  Start();
  EXPECT_TRUE(server_->WaitFor("Missing token or invalid port.")) << server_->console();
  EXPECT_TRUE(server_->WaitFor("[Lanternlink] Disabling Lanternlink v0.1.0"));
  Result<std::string> saved = ReadFile(BridgeConfigPath(dir_.path()));
  ASSERT_TRUE(saved.ok());
  EXPECT_NE(saved->find("token: ''"), std::string::npos) << *saved;
  EXPECT_EQ(server_->Stop(), 0);
}

}  // namespace
}  // namespace cobbleden
