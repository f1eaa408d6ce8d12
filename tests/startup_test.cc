// The executable as an owner starts it: output lines, exit codes, the port
// it settles on, and what it does when its data folder is wrong.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/strings.h"
#include "support/ci.h"
#include "support/panel_harness.h"
#include "support/subprocess.h"

namespace cobbleden {
namespace {

using testing::PortHolder;
using testing::Subprocess;
using testing::TempDir;

class StartupTest : public ::testing::Test {
 protected:
  // A data folder whose config.json asks for `port`.
  void UsePort(int port) {
    Config c = DefaultConfig();
    c.panel_port = port;
    c.server_dir = data_.Sub("server");
    testing::WriteTestFile(ConfigPath(), ToJson(c, 2) + "\n");
  }
  std::string ConfigPath() const { return data_.Sub("config.json"); }
  std::unique_ptr<Subprocess> Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {COBBLEDEN_BINARY, "-no-browser", "-data-dir", data_.path()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<Subprocess>(
        argv, std::vector<std::string>{"COBBLEDEN_SSDP_TARGET=127.0.0.1:9"});
  }
  int ConfiguredPort() const {
    return (*ParseJson(testing::ReadTestFile(ConfigPath())))["panelPort"].get<int>();
  }

  TempDir data_;
};

TEST_F(StartupTest, ReadyLineThenASecondCopyHandsOver) {
  int port = testing::FindFreePortRun(1);
  ASSERT_GT(port, 0);
  UsePort(port);
  auto first = Start();
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(first->WaitForStdout("Cobbleden is ready at " + url + "\n")) << first->err();

  auto second = Start();
  EXPECT_EQ(second->Wait(), 0);
  EXPECT_EQ(second->out(), "Cobbleden is already running at " + url + "\n");
  EXPECT_EQ(ConfiguredPort(), port);
}

TEST_F(StartupTest, PortTakenByAnotherProgramMovesThePanelAndSavesIt) {
  int port = testing::FindFreePortRun(2);
  ASSERT_GT(port, 0);
  PortHolder other(port);
  ASSERT_TRUE(other.ok());
  UsePort(port);
  auto panel = Start();
  const std::string moved = StrFormat(
      "Panel port %d was already in use by another program. Cobbleden moved itself to %d.\n"
      "Cobbleden is ready at http://127.0.0.1:%d\n",
      port, port + 1, port + 1);
  ASSERT_TRUE(panel->WaitForStdout("Cobbleden is ready")) << panel->err();
  EXPECT_EQ(panel->out(), moved);
  EXPECT_EQ(ConfiguredPort(), port + 1);
}

TEST_F(StartupTest, NoFreePortEndsWithTheRangeNamed) {
  int port = testing::FindFreePortRun(26);
  ASSERT_GT(port, 0);
  std::vector<std::unique_ptr<PortHolder>> held;
  for (int p = port; p <= port + 25; p++) held.push_back(std::make_unique<PortHolder>(p));
  UsePort(port);
  auto panel = Start();
  EXPECT_EQ(panel->Wait(), 1);
  std::string err = panel->err();
  // "2006/01/02 15:04:05 " then the error.
  EXPECT_EQ(err.substr(20), StrFormat("panel port %d is already in use, and no free fallback port "
                                      "was found between %d and %d\n",
                                      port, port + 1, port + 25));
  EXPECT_EQ(err[4], '/');
  EXPECT_EQ(ConfiguredPort(), port);
}

TEST_F(StartupTest, FallbackRangeStopsAtTheLastPort) {
  std::vector<std::unique_ptr<PortHolder>> held;
  for (int p = 65530; p <= 65535; p++) {
    held.push_back(std::make_unique<PortHolder>(p));
    if (!held.back()->ok()) SKIP_OR_FAIL_IN_CI("port " << p << " is in use on this machine");
  }
  UsePort(65530);
  auto panel = Start();
  EXPECT_EQ(panel->Wait(), 1);
  EXPECT_NE(panel->err().find("between 65531 and 65535\n"), std::string::npos) << panel->err();
}

TEST_F(StartupTest, BrokenConfigurationStopsTheStartAndIsLeftAlone) {
  const std::string broken = "{\"panelPort\": 8765,,}";
  testing::WriteTestFile(ConfigPath(), broken);
  auto panel = Start();
  EXPECT_EQ(panel->Wait(), 1);
  EXPECT_EQ(panel->err().rfind("Cobbleden could not initialize: config.json is not valid JSON: ", 0), 0u)
      << panel->err();
  EXPECT_EQ(panel->out(), "");
  EXPECT_EQ(testing::ReadTestFile(ConfigPath()), broken);
}

// The first port of the host's range for outgoing connections: a port
// below it is never the source port of the test's own connection attempts,
// which could otherwise meet themselves while nothing listens yet.
int FirstOutgoingPort() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  return in >> low ? low : 32768;
}

// Connects to 127.0.0.1:port as soon as it takes connections (the attempt
// that succeeds is the one used), within a generous limit; -1 when it never
// did.
int ConnectOnceListening(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    close(fd);
    std::this_thread::yield();
  }
  return -1;
}

// Everything the server sends until it closes; a reset ends it early.
std::string ReadToEnd(int fd) {
  timeval limit{60, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, size_t(n));
  return out;
}

// At every start, the request sent the moment the port takes connections
// (as the browser opened at start-up sends its own) is answered.
TEST_F(StartupTest, FirstRequestAtEveryStartIsAnswered) {
  const int below = FirstOutgoingPort();
  for (int start = 0; start < 20; start++) {
    int port = 0;
    for (int i = 0; i < 100 && (port == 0 || port >= below); i++) port = testing::FindFreePortRun(1);
    if (port == 0 || port >= below) SKIP_OR_FAIL_IN_CI("no free port below " << below);
    UsePort(port);
    auto panel = Start();
    const int fd = ConnectOnceListening(port);
    ASSERT_GE(fd, 0) << "start " << start << ": " << panel->err();
    const std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    const std::string answer = ReadToEnd(fd);
    close(fd);
    ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "start " << start << ": " << answer.substr(0, 200);
  }
}

TEST_F(StartupTest, OptionsHelpAndMistakes) {
  Subprocess help({COBBLEDEN_BINARY, "-h"});
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_NE(help.err().find("do not open the web browser automatically"), std::string::npos);
  Subprocess bad({COBBLEDEN_BINARY, "--nope"});
  EXPECT_EQ(bad.Wait(), 2);
  EXPECT_EQ(bad.err().rfind("flag provided but not defined: -nope\n", 0), 0u);
}

}  // namespace
}  // namespace cobbleden
