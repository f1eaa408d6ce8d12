/*
 * Checks the VarInt, handshake and description helpers on fixed data, then runs MinecraftPing
 * against real loopback sockets. FakeGamePort listens in its constructor and serves a single
 * client on its own thread, so each ping needs a new one. The test supplies the reply through a
 * callback, often built by StatusPacket, and the destructor ends the thread.
 */
#include "server/ping.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace cobbleden {
namespace {

using namespace std::chrono_literals;

TEST(VarInt, RoundTripsAndRefusesMoreThanFiveBytes) {
  // The values sit on the edges of the encoding: 127 is the last to fit one byte and 128 needs
  // two; 2097151 is the last to fit three and 2097152 needs four; 0xFFFFFFFF takes all five.
  for (uint32_t v : {0u, 1u, 127u, 128u, 255u, 765u, 25565u, 2097151u, 2097152u, 0xFFFFFFFFu}) {
    std::string bytes;
    AppendVarInt(bytes, v);
    std::string_view in = bytes;
    Result<uint64_t> back = ReadVarInt(&in);
    ASSERT_TRUE(back.ok()) << v;
    EXPECT_EQ(*back, v);
    // Decoding must use up exactly the bytes that were written.
    EXPECT_TRUE(in.empty());
  }
  std::string protocol;
  AppendVarInt(protocol, 765);
  EXPECT_EQ(protocol, "\xFD\x05");

  // The fifth byte still has its high bit set, so the value is refused without looking at the
  // sixth.
  std::string_view too_big = "\x80\x80\x80\x80\x80\x01";
  EXPECT_EQ(ReadVarInt(&too_big).status().message(), "varint too big");
  std::string_view cut = "\x80";
  EXPECT_FALSE(ReadVarInt(&cut).ok());
}

TEST(StatusRequest, MatchesTheJavaEditionHandshake) {
  // Built in pieces with explicit lengths because the bytes include zeros. 0x10 is the body
  // length, 0x09 the length of the host, and 63 DD is port 25565 with the high byte first.
  const std::string expected =
      std::string("\x10\x00\xFD\x05\x09", 5) + "127.0.0.1" + std::string("\x63\xDD\x01", 3) +
      std::string("\x01\x00", 2);
  EXPECT_EQ(StatusRequestBytes("127.0.0.1", 25565), expected);
}

// An object's own text comes before its children even when "extra" is written first, as in "ax".
// Numbers, null and an "extra" that is no array add nothing, and section-sign colour codes are
// kept.
TEST(FlattenDescription, FollowsStringsArraysTextMembersAndExtraParts) {
  struct Case {
    const char* json;
    const char* text;
  } cases[] = {
      {R"("A Minecraft Server")", "A Minecraft Server"},
      {R"({"text":"Hello"})", "Hello"},
      {R"(["Hi ", {"text":"there"}])", "Hi there"},
      // A coloured message, as the game server sends it.
      {R"({"text":"","extra":[{"text":"Real ","color":"gold"},{"text":"Paper","extra":[" ",{"text":"1"}]}]})",
       "Real Paper 1"},
      {R"({"extra":["x", {"text":"y","extra":[{"text":"z"}, 5]}, null]})", "xyz"},
      {R"({"extra":["x"],"text":"a"})", "ax"},
      {R"({"text":"a","extra":"not a list"})", "a"},
      {R"({"translate":"key","extra":[{"bold":true}]})", ""},
      {R"(42)", ""},
      {R"(null)", ""},
      {R"("\u00a7aGreen")", "\xc2\xa7" "aGreen"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FlattenDescription(Json::parse(c.json)), c.text) << c.json;
  }
}

TEST(FlattenDescription, StopsAtItsDepthBound) {
  Json deep = Json::object({{"text", "x"}});
  // Built from the inside out, moving the tree into each new wrapper so that it is not copied 5000
  // times.
  for (int i = 0; i < 5000; i++) {
    Json outer = Json::object({{"text", "x"}, {"extra", Json::array()}});
    outer["extra"].push_back(std::move(deep));
    deep = std::move(outer);
  }
  const std::string text = FlattenDescription(deep);
  // Each object adds one level and one "x"; depths 0 to 32 are followed, which makes 33.
  EXPECT_EQ(text, std::string(33, 'x'));
}

// A one-connection game port on loopback that answers the status request
// the way the test asks.
class FakeGamePort {
 public:
  // Gets the request bytes, gives the bytes to answer (empty: hold the
  // connection open without answering until the client leaves).
  using Answer = std::function<std::string(const std::string& request)>;

  // The port is left at 0, so the system picks a free one and getsockname reads it back. The
  // thread starts last because Serve needs the listening socket; a client connecting before the
  // accept waits in the backlog.
  explicit FakeGamePort(Answer answer) : answer_(std::move(answer)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 4);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeGamePort() {
    // Wakes an accept that is still waiting because no client came. The join must come before the
    // close, so that the thread is never left using a closed descriptor.
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  // Written by the server thread before it answers, so read it only after a ping has received its
  // reply.
  const std::string& request() const { return request_; }

 private:
  void Serve() {
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    // The handshake and the status request end with the bytes 01 00.
    char buf[512];
    // The request can arrive in pieces, so reading goes on until its known ending is there or the
    // client leaves.
    while (request_.size() < 2 || request_.substr(request_.size() - 2) != std::string("\x01\x00", 2)) {
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request_.append(buf, size_t(n));
    }
    std::string reply = answer_(request_);
    if (reply.empty()) {
      // Keeping the connection open forces the client to run into its own deadline; closing it
      // would show up as an early end of data instead.
      while (recv(c, buf, sizeof buf, 0) > 0) {
      }
    } else {
      // If the client has already gone, a plain send could raise SIGPIPE and end the whole test
      // program.
      send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    close(c);
  }

  Answer answer_;
  int fd_ = -1;
  int port_ = 0;
  std::string request_;
  std::thread thread_;
};

// There are two lengths: the inner one counts the JSON alone, the outer one counts the id, the
// inner length and the JSON.
std::string StatusPacket(const std::string& json) {
  std::string body;
  AppendVarInt(body, 0);
  AppendVarInt(body, uint32_t(json.size()));
  body += json;
  std::string packet;
  AppendVarInt(packet, uint32_t(body.size()));
  return packet + body;
}

TEST(MinecraftPing, ReadsTheStatusAnswer) {
  FakeGamePort port([](const std::string&) {
    return StatusPacket(
        R"({"version":{"name":"Paper 1.21.4","protocol":769},"players":{"max":20,"online":3,)"
        R"("sample":[]},"description":[{"text":"Hello "},"world"],"favicon":"data:x"})");
  });
  PingStatus s = MinecraftPing("127.0.0.1", port.port());
  EXPECT_TRUE(s.online);
  EXPECT_EQ(s.players_online, 3);
  EXPECT_EQ(s.players_max, 20);
  EXPECT_EQ(s.version, "Paper 1.21.4");
  EXPECT_EQ(s.motd, "Hello world");
  EXPECT_GE(s.latency_ms, 0);
  EXPECT_EQ(port.request(), StatusRequestBytes("127.0.0.1", port.port()));
  // Only the start of the output is compared, because the latency that follows differs from run to
  // run.
  EXPECT_EQ(ToJson(s).rfind(R"({"online":true,"playersOnline":3,"playersMax":20,"version":"Paper)"
                           R"( 1.21.4","motd":"Hello world","latencyMs":)", 0),
            0u);
}

// latency_set is true where the whole text arrives and only its decoding fails. "short read"
// announces 14 bytes of text and delivers 5, so it ends without a latency.
TEST(MinecraftPing, ConnectedButBadAnswersAreOnlineWithNothingElse) {
  struct Case {
    const char* name;
    std::string reply;
    bool latency_set;
  } cases[] = {
      {"too long varint", std::string("\x80\x80\x80\x80\x80\x01", 6), false},
      {"text over the limit", [] {
         std::string s = "\x05\x00";
         AppendVarInt(s, 2000001);
         return s;
       }(), false},
      {"short read", StatusPacket("{\"players\":{}}").substr(0, 8), false},
      {"not json", StatusPacket("not json"), true},
      {"wrong types", StatusPacket(R"({"players":{"max":"many"}})"), true},
  };
  for (const Case& c : cases) {
    FakeGamePort port([&](const std::string&) { return c.reply; });
    PingStatus s = MinecraftPing("127.0.0.1", port.port());
    EXPECT_TRUE(s.online) << c.name;
    EXPECT_EQ(s.players_max, 0) << c.name;
    EXPECT_EQ(s.version, "") << c.name;
    // Nothing is asserted for the other cases, since a loopback ping can take less than a
    // millisecond and give 0 as well.
    if (!c.latency_set) {
      EXPECT_EQ(s.latency_ms, 0) << c.name;
    }
  }
}

TEST(MinecraftPing, SilentServerEndsAfterTheExchangeTimeout) {
  // An empty reply makes the fake port stay silent, so the ping ends through the 200 ms exchange
  // limit and reports no latency.
  FakeGamePort port([](const std::string&) { return std::string(); });
  PingStatus s = MinecraftPing("127.0.0.1", port.port(), {1200ms, 200ms});
  EXPECT_TRUE(s.online);
  EXPECT_EQ(s.latency_ms, 0);
}

TEST(MinecraftPing, ClosedPortIsOffline) {
  // Binding and closing a socket yields a port number that was free a moment ago. The socket never
  // listens, so the connection is refused and the ping returns its defaults.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);  // nothing listens there now
  PingStatus s = MinecraftPing("127.0.0.1", ntohs(addr.sin_port));
  EXPECT_FALSE(s.online);
  EXPECT_EQ(ToJson(s),
            R"({"online":false,"playersOnline":0,"playersMax":0,"version":"","motd":"","latencyMs":0})");
}

}  // namespace
}  // namespace cobbleden
