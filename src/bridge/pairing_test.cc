/*
 * Tests the pairing round trip, the limits on port and token, and the choice of a port. Most cases
 * need no network: JSON text is built by hand or files go to a temporary folder, and
 * ChooseBridgePort gets scripted random numbers and a scripted probe. Only the last test opens a
 * real socket, to check the probe against a live listener.
 */
#include "bridge/pairing.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "platform/loopback_port.h"

namespace cobbleden {
namespace {

// Each limit is tried on both sides: 1023 and 1024, 65535 and 65536, 31 and 32 bytes. Going
// through ParseBridgePair covers the decoder and BridgePairValid together.
TEST(BridgePairTest, ValidityAtTheEdges) {
  struct Case {
    int port;
    size_t token_bytes;
    bool valid;
  } cases[] = {
      {1023, 32, false}, {1024, 32, true},  {65535, 32, true},
      {65536, 32, false}, {30000, 31, false}, {30000, 64, true},
  };
  for (const Case& c : cases) {
    std::string text = "{\"port\":" + std::to_string(c.port) + ",\"token\":\"" +
                       std::string(c.token_bytes, 'a') + "\"}";
    Result<BridgePair> pair = ParseBridgePair(text);
    EXPECT_EQ(pair.ok(), c.valid) << text;
    if (!c.valid) {
      EXPECT_EQ(pair.status().message(), "invalid bridge pairing") << text;
    }
  }
}

TEST(BridgePairTest, DamagedFileNeverQuotesTheToken) {
  const std::string token = "0123456789abcdef0123456789abcdef-secret";
  // Three kinds of damage: a raw line break inside a JSON string, a port of the wrong type, and
  // stray text after the token. The exact message check proves that no part of the token leaks
  // into it.
  for (std::string text : {"{\"port\":30000,\"token\":\"" + token + "\n\"}",
                           "{\"port\":\"30000\",\"token\":\"" + token + "\"}",
                           "{\"port\":30000,\"token\":\"" + token + "\" x}"}) {
    Result<BridgePair> pair = ParseBridgePair(text);
    ASSERT_FALSE(pair.ok()) << text;
    EXPECT_EQ(pair.status().message(), "invalid bridge pairing");
  }
}

TEST(BridgePairTest, FilesRoundTripAndMissingFileIsAnError) {
  std::string dir = *MakeTempDir("pair-");
  EXPECT_EQ(ReadBridgePair(dir).status().code(), Code::kNotFound);

  BridgePair pair{27001, std::string(64, 'f')};
  EXPECT_EQ(EncodeBridgePairFile(pair), "{\"port\":27001,\"token\":\"" + pair.token + "\"}");
  ASSERT_TRUE(MakeDirs(DirName(BridgePairPath(dir))).ok());
  ASSERT_TRUE(WriteFileDurably(BridgePairPath(dir), EncodeBridgePairFile(pair)).ok());
  Result<BridgePair> read = ReadBridgePair(dir);
  ASSERT_TRUE(read.ok()) << read.status().message();
  EXPECT_EQ(read->port, 27001);
  EXPECT_EQ(read->token, pair.token);

  // The quote in ab'cd must come out doubled, or the YAML string would end after ab.
  EXPECT_EQ(EncodeBridgeConfigYml({27001, "ab'cd"}),
            "# Local Pro companion. Do not forward this port or share the token.\n"
            "port: 27001\n"
            "token: 'ab''cd'\n");
  ASSERT_TRUE(RemoveAll(dir).ok());
}

TEST(BridgePairTest, TokensAreLongRandomHex) {
  Result<std::string> a = NewBridgeToken();
  Result<std::string> b = NewBridgeToken();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

TEST(BridgePortTest, ChoosesAFreePortOutsideTheEphemeralRanges) {
  // Candidates in order: the game port, an avoided port, a taken port, then
  // a free one.
  const int span = kBridgePortRangeHigh - kBridgePortRangeLow + 1;
  std::vector<int> wanted = {25565, 26000, 27000, 28000};
  size_t next = 0;
  std::vector<int> probed;
  BridgePortChoice choice;
  // Adding span puts the number past the range, so the test also covers the modulo: 25565 becomes
  // 5565 + 12768 = 18333, which reduces to 5565 again.
  choice.random = [&] { return uint32_t(wanted[next++ % wanted.size()] - kBridgePortRangeLow + span); };
  choice.avoid = {26000};
  choice.port_free = [&](int port) {
    probed.push_back(port);
    return port != 27000;
  };
  Result<int> port = ChooseBridgePort(choice);
  ASSERT_TRUE(port.ok());
  EXPECT_EQ(*port, 28000);
  // 25565 and 26000 are missing here because they are dropped before the probe is asked.
  EXPECT_EQ(probed, (std::vector<int>{27000, 28000}));

  // The real random source stays in range.
  std::set<int> seen;
  // An empty function makes ChooseBridgePort fall back to the system's random source.
  choice.random = nullptr;
  choice.port_free = [](int) { return true; };
  for (int i = 0; i < 200; i++) {
    int p = *ChooseBridgePort(choice);
    EXPECT_GE(p, kBridgePortRangeLow);
    EXPECT_LE(p, kBridgePortRangeHigh);
    EXPECT_LT(p, 32768);
    seen.insert(p);
  }
  // 200 draws from 12768 ports rarely collide, so 100 distinct ones is a loose bound that still
  // catches a stuck source.
  EXPECT_GT(seen.size(), 100u);

  choice.port_free = [](int) { return false; };
  EXPECT_EQ(ChooseBridgePort(choice).status().code(), Code::kInternal);
}

TEST(BridgePortTest, LoopbackProbeSeesAListener) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  // The socket was bound to port 0, which lets the system pick a free port; getsockname tells
  // which one it was.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  EXPECT_FALSE(platform::LoopbackPortFree(port));
  close(fd);
  EXPECT_TRUE(platform::LoopbackPortFree(port));
  // 0 and 65536 lie just outside the usable port numbers and must count as not free.
  EXPECT_FALSE(platform::LoopbackPortFree(0));
  EXPECT_FALSE(platform::LoopbackPortFree(65536));
}

}  // namespace
}  // namespace cobbleden
