#include "platform/process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/host_figures.h"
#include "platform/loopback_port.h"
#include "platform/socket.h"

#include "platform/win32_util.h"

namespace cobbleden::platform {
namespace {

// The stand-in java.exe, built beside the test program.
std::string FakeJavaPath() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string path = win32::Narrow(std::wstring_view(self, n));
  // The +1 keeps the separator, so "C:\out\tests.exe" gives "C:\out\fake_java\java.exe". With no
  // separator, npos + 1 wraps to 0 and the path becomes relative.
  return path.substr(0, path.find_last_of("\\/") + 1) + "fake_java\\java.exe";
}

// Reads one stream until `want` appears or it ends.
std::string ReadUntil(ChildProcess& child, ChildProcess::Stream stream, const std::string& want) {
  std::string seen;
  char buf[512];
  // Searches all the text so far, so a marker split across two reads is still found. Bytes that
  // arrive after the marker in the same read are returned too, and a later call won't see them
  // again.
  while (seen.find(want) == std::string::npos) {
    Result<size_t> n = child.Read(stream, buf, sizeof buf);
    if (!n.ok() || *n == 0) break;
    seen.append(buf, *n);
  }
  return seen;
}

ChildCommand FakeJava(std::vector<std::string> args) {
  ChildCommand c;
  c.program = FakeJavaPath();
  c.args = std::move(args);
  return c;
}

TEST(ChildProcessWin32Test, ConsoleLinesCommandsAndStop) {
  Result<std::unique_ptr<ChildProcess>> child = ChildProcess::Spawn(FakeJava({"-Xmx1G", "-jar", "server.jar", "nogui"}));
  ASSERT_TRUE(child.ok()) << child.status().message();
  EXPECT_GT((*child)->pid(), 0);
  EXPECT_NE(ReadUntil(**child, ChildProcess::Stream::kStdout, "Done (").find("Starting minecraft server"),
            std::string::npos);
  EXPECT_NE(ReadUntil(**child, ChildProcess::Stream::kStderr, "stand-in").find("WARN"), std::string::npos);
  ASSERT_TRUE((*child)->WriteStdin("list\n").ok());
  EXPECT_NE(ReadUntil(**child, ChildProcess::Stream::kStdout, "players online").find("max of 20"),
            std::string::npos);
  ASSERT_TRUE((*child)->WriteStdin("stop\n").ok());
  ExitStatus e = (*child)->Wait();
  EXPECT_TRUE(e.success()) << e.Text();
  // Wait has already reaped the child, so Kill must report that instead of acting on the process.
  EXPECT_EQ((*child)->Kill().message(), "os: process already finished");
}

TEST(ChildProcessWin32Test, CrashExitCodeAndForcedKill) {
  Result<std::unique_ptr<ChildProcess>> crashing = ChildProcess::Spawn(FakeJava({}));
  ASSERT_TRUE(crashing.ok());
  ASSERT_TRUE((*crashing)->WriteStdin("crash\n").ok());
  ExitStatus crashed = (*crashing)->Wait();
  EXPECT_EQ(crashed.code, 3);
  EXPECT_EQ(crashed.Text(), "exit status 3");

  Result<std::unique_ptr<ChildProcess>> hung = ChildProcess::Spawn(FakeJava({}));
  ASSERT_TRUE(hung.ok());
  ReadUntil(**hung, ChildProcess::Stream::kStdout, "Done (");
  ASSERT_TRUE((*hung)->Kill().ok());
  // Windows has no death by signal, so a forced kill shows up as an ordinary exit code, here 1.
  EXPECT_EQ((*hung)->Wait().Text(), "exit status 1");
}

TEST(ChildProcessWin32Test, CancelledReadsReturnAtOnce) {
  Result<std::unique_ptr<ChildProcess>> child = ChildProcess::Spawn(FakeJava({}));
  ASSERT_TRUE(child.ok());
  ReadUntil(**child, ChildProcess::Stream::kStdout, "Done (");
  (*child)->CancelReads();
  char buf[16];
  // The fallback of 99 keeps a failed read from passing as the expected 0.
  EXPECT_EQ((*child)->Read(ChildProcess::Stream::kStdout, buf, sizeof buf).value_or(99), 0u);
  // Cancelling reads leaves the child running, and so does the destructor, so it has to be killed
  // before Wait.
  ASSERT_TRUE((*child)->Kill().ok());
  (*child)->Wait();
}

TEST(RunCapturedWin32Test, QuotesEveryArgumentExactly) {
  // A Windows child receives one command line and splits it itself, so these are the hard cases
  // for quoting: a trailing backslash could escape a closing quote, and an empty argument vanishes
  // unless quoted.
  const std::vector<std::string> args = {"plain", "two words", "quote\"inside", "trailing\\", "back\\\\\"slash", "", "ünï"};
  std::vector<std::string> all = {"args"};
  all.insert(all.end(), args.begin(), args.end());
  CapturedRun run = RunCaptured(FakeJava(all), std::chrono::seconds(20));
  ASSERT_TRUE(run.started) << run.error;
  std::string want;
  // The brackets make the empty argument visible as "[]". The leading "args" word is not expected
  // back.
  for (const std::string& a : args) want += "[" + a + "]\n";
  std::string got = run.output;
  std::erase(got, '\r');
  EXPECT_EQ(got, want);
}

TEST(RunCapturedWin32Test, VersionOutputAndMissingProgram) {
  CapturedRun run = RunCaptured(FakeJava({"-version"}), std::chrono::seconds(20));
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.exit.success());
  EXPECT_NE(run.output.find("version \"17.0.9\""), std::string::npos);
  CapturedRun missing = RunCaptured(ChildCommand{"no-such-program-here", {}, ""}, std::chrono::seconds(5));
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.error, "exec: \"no-such-program-here\": executable file not found in %PATH%");
}

TEST(HostFiguresWin32Test, NativeFiguresArePlausible) {
  HostFigureSource source;
  HostFigures f = source.Collect("C:/", 0);
  EXPECT_GT(f.memory_total, 0u);
  EXPECT_LE(f.memory_free, f.memory_total);
  EXPECT_GT(f.disk_total, 0u);
  EXPECT_EQ(f.server_memory, 0u);
  EXPECT_GE(f.cpu_percent, 0.0);
  EXPECT_LE(f.cpu_percent, 100.0);
  EXPECT_GE(UsableCpuCount(), 1);
  EXPECT_EQ(HostOS(), "windows");
}

TEST(LoopbackPortWin32Test, ExclusiveListenerMakesThePortTaken) {
  // Winsock refuses to create sockets until it has been started, so this precedes OpenSocket.
  ASSERT_TRUE(StartNetworking());
  Socket s = OpenSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(s, kNoSocket);
  PrepareListener(s);
  // The port stays 0, so bind picks a free one, which SocketEndpoint reads back below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(SOCKET(s), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(SOCKET(s), 1), 0);
  std::string ip;
  int port = 0;
  ASSERT_TRUE(SocketEndpoint(s, false, &ip, &port));
  EXPECT_EQ(ip, "127.0.0.1");
  EXPECT_FALSE(LoopbackPortFree(port));
  CloseSocket(s);
  // No connection was ever accepted, so closing the listener leaves nothing that holds the port.
  EXPECT_TRUE(LoopbackPortFree(port));
}

}  // namespace
}  // namespace cobbleden::platform
