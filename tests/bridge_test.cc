// The panel's side of the companion protocol against a loopback stand-in
// of the plugin: status, actions and every way a request can fail.
#include <cstdlib>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "bridge/actions.h"
#include "bridge/bridge_client.h"
#include "bridge/bridge_status.h"
#include "bridge/pairing.h"
#include "http/client.h"
#include "support/fake_companion.h"
#include "support/panel_harness.h"
#include "support/subprocess.h"

namespace cobbleden {
namespace {

using testing::FakeCompanion;
using testing::TempDir;

// Serves both as the installed file and as the JAR the status is compared with, so one extra byte
// in the folder makes the plugin out of date. The space after \x04 ends the hex escape; a hex
// digit there would become part of it.
const char kJar[] = "PK\x03\x04 stand-in companion jar";
const char kPlayer[] = "0f7b3c1e-8a3d-4c55-9d1e-2b6f1c9a7e10";

// A port nothing listens on.
int ClosedPort() { return testing::FindFreePortRun(1); }

// Pairs a temporary server folder with a loopback companion. The pair file holds the companion's
// port and token, and StatusJson and Action are given just the folder, so they find the companion
// through that file. Tests change what the companion answers, or rewrite the pair file, and then
// look at the text that comes back and the requests that arrived.
class BridgeTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so token_ must stay above companion_,
  // which is built from it. The body needs dir_ and the companion's port.
  BridgeTest() : token_(*NewBridgeToken()), companion_(token_) {
    Pair(companion_.port());
    testing::WriteTestFile(BridgeJarPath(dir_.path()), kJar);
  }

  // Rewrites the pair file with the same token and another port, which is how a test sends later
  // calls somewhere else.
  void Pair(int port) {
    testing::WriteTestFile(BridgePairPath(dir_.path()), EncodeBridgePairFile({port, token_}));
  }
  // The running flag is simply passed in; no server process is involved.
  std::string StatusJson(bool running) {
    return ToJson(CollectBridgeStatus(dir_.path(), kJar, running, options_));
  }
  // Collects the lines the action reports in notes_, so a test can check which actions were
  // announced.
  Result<Json> Action(const std::string& action, const std::string& target) {
    return RunBridgeAction(dir_.path(), {action, target},
                           [this](std::string line) { notes_.push_back(line); }, options_);
  }
  // Every text the owner could see must be free of the token.
  void ExpectNoToken(const std::string& text) {
    EXPECT_EQ(text.find(token_), std::string::npos) << text;
    // Counts the checks, so a test can confirm that none of its texts was skipped.
    seen_texts_++;
  }

  TempDir dir_;
  const std::string token_;
  FakeCompanion companion_;
  // Keeps its defaults; the test that needs a size cap or a short timeout builds its own options.
  BridgeClientOptions options_;
  std::vector<std::string> notes_;
  int seen_texts_ = 0;
};

// Takes one folder through four states: server stopped, running without a capture, running with
// one, and a JAR that no longer matches.
TEST_F(BridgeTest, StatusFollowsTheServerAndTheSnapshot) {
  // Installed, server stopped: the plugin is not asked.
  EXPECT_EQ(StatusJson(false), "{\"connected\":false,\"installed\":true,\"required\":true,\"version\":\"0.1.0\"}");
  EXPECT_TRUE(companion_.requests().empty());

  // Running, before the plugin's first capture.
  EXPECT_EQ(StatusJson(true),
            "{\"connected\":false,\"installed\":true,\"live\":{\"ready\":false},\"required\":true,"
            "\"version\":\"0.1.0\"}");
  ASSERT_EQ(companion_.requests().size(), 1u);
  EXPECT_EQ(companion_.requests()[0].method, "GET");
  EXPECT_EQ(companion_.requests()[0].path, "/status");
  EXPECT_EQ(companion_.requests()[0].token, token_);

  // A capture: keys come back sorted, numbers in the panel's form, names
  // with quotes and control characters still valid JSON.
  companion_.SetSnapshot(
      "{\"ready\":true,\"bridgeVersion\":\"0.1.0\",\"capturedAt\":1765800000000,"
      "\"serverVersion\":\"git-Paper-196 (MC: 1.21.4)\",\"players\":[{\"uuid\":\"" +
      std::string(kPlayer) +
      "\",\"name\":\"Q\\\"<x>\\u0001\",\"world\":\"world\",\"health\":20.0,\"food\":20,\"level\":3,"
      "\"op\":false,\"inventory\":[]}],\"worlds\":[],\"plugins\":[]}");
  std::string live = StatusJson(true);
  EXPECT_EQ(live.find("{\"connected\":true,\"installed\":true,\"live\":{\"bridgeVersion\":\"0.1.0\","
                      "\"capturedAt\":1765800000000,\"players\":[{\"food\":20,\"health\":20,"
                      "\"inventory\":[],\"level\":3,\"name\":\"Q\\\"\\u003cx\\u003e\\u0001\","),
            0u)
      << live;
  // The snapshot sent "ready" first. Sorted, it comes after "plugins" and directly before
  // "serverVersion".
  EXPECT_NE(live.find("\"ready\":true,\"serverVersion\""), std::string::npos);

  // Out of date: not installed, says so, and the plugin is not asked.
  testing::WriteTestFile(BridgeJarPath(dir_.path()), std::string(kJar) + "!");
  // The count before the call; finding it unchanged afterwards proves that no request went out.
  size_t asked = companion_.requests().size();
  std::string stale = StatusJson(true);
  EXPECT_EQ(stale,
            "{\"connected\":false,\"installed\":false,\"notice\":\"The companion plugin in the server's "
            "plugins folder is out of date. Use Install / repair to replace it.\",\"outOfDate\":true,"
            "\"required\":true,\"version\":\"0.1.0\"}");
  EXPECT_EQ(companion_.requests().size(), asked);
  for (const std::string& s : {live, stale}) ExpectNoToken(s);
}

TEST_F(BridgeTest, ActionsAreFormEncodedAndTheirRefusalsPassedOn) {
  // The companion knows this one player and this one world, so other targets draw its refusals.
  companion_.AddPlayer(kPlayer);
  companion_.AddWorld("My World");

  Result<Json> healed = Action("heal", kPlayer);
  ASSERT_TRUE(healed.ok()) << healed.status().message();
  EXPECT_EQ(healed->dump(), "{\"ok\":true}");
  EXPECT_EQ(companion_.requests().back().method, "POST");
  EXPECT_EQ(companion_.requests().back().token, token_);
  EXPECT_EQ(notes_, (std::vector<std::string>{"Companion action: heal " + std::string(kPlayer)}));

  ASSERT_TRUE(Action("world-day", "My World").ok());
  EXPECT_EQ(companion_.requests().back().raw_query, "action=world-day&target=My+World");
  EXPECT_EQ(companion_.requests().back().params.at("target"), "My World");
  EXPECT_FALSE(Action("world-clear", "a&b=c%d+é").ok());  // no such world
  // The raw query shows the escaping and the parsed target shows that it reverses. A bare & would
  // start a new parameter, and since a space travels as +, a real + has to be sent as %2B. The é
  // is two UTF-8 bytes, C3 and A9.
  EXPECT_EQ(companion_.requests().back().raw_query, "action=world-clear&target=a%26b%3Dc%25d%2B%C3%A9");
  EXPECT_EQ(companion_.requests().back().params.at("target"), "a&b=c%d+é");

  struct Case {
    std::string action, target, error;
  } refusals[] = {
      {"world-night", "Nether", "bridge response: World not loaded"},
      {"heal", "Steve", "bridge response: Player offline"},
  };
  for (const Case& c : refusals) {
    Result<Json> r = Action(c.action, c.target);
    EXPECT_EQ(r.status().message(), c.error);
    // A refusal of an action comes back as kInvalid. Calling CallBridge directly, as the next test
    // does, gives kUpstream even where the plugin answered with a reason.
    EXPECT_EQ(r.status().code(), Code::kInvalid);
    ExpectNoToken(r.status().message());
  }
  companion_.SetBusy(true);
  EXPECT_EQ(Action("kick", kPlayer).status().message(), "bridge response: Server busy or stopping");
  // Cleared again so that the 128-character kick below gets as far as the player lookup.
  companion_.SetBusy(false);

  // Refused before the plugin is contacted.
  size_t sent = companion_.requests().size();
  // An unknown action, a target one character over the limit and an empty target. All three share
  // one message and never reach the companion.
  for (const auto& [action, target] : std::vector<std::pair<std::string, std::string>>{
           {"feed", kPlayer}, {"kick", std::string(129, 'a')}, {"heal", ""}}) {
    EXPECT_EQ(Action(action, target).status().message(), "unsupported companion action");
  }
  // 128 characters is the longest target let through. It reaches the plugin, which knows no such
  // player, and that accounts for the single extra request counted next.
  EXPECT_EQ(Action("kick", std::string(128, 'a')).status().message(), "bridge response: Player offline");
  EXPECT_EQ(companion_.requests().size(), sent + 1);
  // The two are heal and world-day; the refused ones left no note.
  EXPECT_EQ(notes_.size(), 2u);  // only the successful actions
}

TEST_F(BridgeTest, EveryFailedRequestHasAPlainAnswer) {
  // The filler alone is 5000 characters, so the answer is certain to pass the 1000-byte cap set
  // below.
  companion_.SetSnapshot("{\"ready\":true,\"filler\":\"" + std::string(5000, 'x') + "\"}");
  BridgeClientOptions capped;
  capped.max_body = 1000;
  BridgeClientOptions quick;
  quick.timeout = std::chrono::milliseconds(300);

  Result<Json> wrong_token = CallBridge({companion_.port(), token_ + "0"}, "GET", "/status");
  EXPECT_EQ(wrong_token.status().message(), "bridge response: Unauthorized");

  Result<Json> over_cap = CallBridge({companion_.port(), token_}, "GET", "/status", capped);
  EXPECT_EQ(over_cap.status().message(), "companion answer is larger than 1000 bytes");

  Result<Json> refused = CallBridge({ClosedPort(), token_}, "GET", "/status");
  EXPECT_EQ(refused.status().message(), "companion is offline; start Minecraft and check the console");

  // The path is right but the method is not. The literal <nil> stands where other refusals carry
  // the plugin's reason.
  Result<Json> wrong_method = CallBridge({companion_.port(), token_}, "POST", "/status");
  EXPECT_EQ(wrong_method.status().message(), "bridge response: <nil>");

  // Set once the other calls are done, so that just the next one meets it. The 300 ms limit runs
  // out long before the 1500 ms delay, and the owner reads the same text as for a closed port.
  companion_.SetDelay(std::chrono::milliseconds(1500));
  Result<Json> slow = CallBridge({companion_.port(), token_}, "GET", "/status", quick);
  EXPECT_EQ(slow.status().message(), "companion is offline; start Minecraft and check the console");

  for (const Result<Json>* r : {&wrong_token, &over_cap, &refused, &wrong_method, &slow}) {
    EXPECT_EQ(r->status().code(), Code::kUpstream);
    ExpectNoToken(r->status().message());
  }

  // The status answer carries the offline text when the plugin is silent.
  Pair(ClosedPort());
  std::string offline = StatusJson(true);
  EXPECT_EQ(offline,
            "{\"connected\":false,\"error\":\"companion is offline; start Minecraft and check the "
            "console\",\"installed\":true,\"required\":true,\"version\":\"0.1.0\"}");
  ExpectNoToken(offline);
  // Five failed calls and the offline status make six.
  EXPECT_EQ(seen_texts_, 6);
}

TEST_F(BridgeTest, ProxiesNamedInTheEnvironmentAreBypassed) {
  // Nothing listens on the proxy's port, so a request sent through it would fail. Success below
  // therefore means the companion was reached directly.
  const int dead = ClosedPort();
  const std::string proxy = "http://127.0.0.1:" + std::to_string(dead);
  setenv("http_proxy", proxy.c_str(), 1);
  setenv("ALL_PROXY", proxy.c_str(), 1);
  // An exemption for loopback in these variables would let the test pass without the client
  // bypassing anything itself.
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");

  // Loopback is never reached through a proxy, asked for or not.
  http::ClientRequest plain;
  plain.url = "http://127.0.0.1:" + std::to_string(companion_.port()) + "/status";
  Result<http::ClientResponse> unproxied = http::Fetch(plain);
  Result<Json> direct = CallBridge({companion_.port(), token_}, "GET", "/status");

  // Cleared before the assertions, because a failing ASSERT leaves the test at once and the
  // variables would stay set for the rest of the process.
  unsetenv("http_proxy");
  unsetenv("ALL_PROXY");
  EXPECT_TRUE(unproxied.ok()) << unproxied.status().message();
  ASSERT_TRUE(direct.ok()) << direct.status().message();
  EXPECT_EQ(direct->dump(), "{\"ready\":false}");
}

}  // namespace
}  // namespace cobbleden
