// The list ping against a status answer made by minecraft-protocol, a real
// implementation of the game's protocol (tests/peer): what a game server
// sends, not what our own fakes think it sends.
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "server/ping.h"
#include "support/ci.h"
#include "support/subprocess.h"

namespace cobbleden {
namespace {

TEST(ProtocolPeer, ListPingReadsTheWholeAnswer) {
  const std::string peer = std::string(COBBLEDEN_SOURCE_DIR) + "/tests/peer";
  if (!std::filesystem::exists(peer + "/node_modules/minecraft-protocol")) {
    SKIP_OR_FAIL_IN_CI("minecraft-protocol is not installed in tests/peer (scripts/install-deps.sh installs it)");
  }
  const char* node = "/usr/bin/node";
  if (!std::filesystem::exists(node)) SKIP_OR_FAIL_IN_CI("node is not installed");
  testing::Subprocess server({node, peer + "/status_server.js"});
  ASSERT_TRUE(server.WaitForStdout("\n", 60000)) << server.err();
  std::smatch m;
  const std::string out = server.out();
  ASSERT_TRUE(std::regex_search(out, m, std::regex("port (\\d+)"))) << out;
  const int port = std::stoi(m[1]);

  // Generous time-outs: the answer's content is under test here, not speed.
  PingStatus s = MinecraftPing("127.0.0.1", port, {std::chrono::seconds(20), std::chrono::seconds(20)});
  EXPECT_TRUE(s.online);
  EXPECT_EQ(s.players_online, 3);
  EXPECT_EQ(s.players_max, 20);
  EXPECT_EQ(s.version, "1.20.4");
  // The coloured message of the day: its text, then each "extra" part in
  // order, nested parts too; a part with no text adds nothing.
  EXPECT_EQ(s.motd, "Real Paper \u00b7 Gr\u00fc\u00dfe \u4e16\u754c \u2713");
}

}  // namespace
}  // namespace cobbleden
