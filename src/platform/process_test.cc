/*
 * Exercises ChildProcess, LookPath and RunCaptured on Linux with real shell scripts as children.
 * Sh launches a script and ReadAll drains one stream to its end, which normally comes when the
 * child exits. Tests with a long sleep kill the child before Wait, which would otherwise block for
 * the full 30 seconds.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "base/file_util.h"

namespace cobbleden::platform {
namespace {

using namespace std::chrono_literals;
using Stream = ChildProcess::Stream;

std::unique_ptr<ChildProcess> Sh(const std::string& script, const std::string& dir = "") {
  Result<std::unique_ptr<ChildProcess>> child = ChildProcess::Spawn({"sh", {"-c", script}, dir});
  // A fatal ASSERT needs a void function, so a failed launch is recorded here and returned as null
  // for the caller to assert on.
  EXPECT_TRUE(child.ok()) << child.status().message();
  return child.ok() ? std::move(child).value() : nullptr;
}

std::string ReadAll(ChildProcess& child, Stream stream) {
  std::string out;
  char buf[4096];
  while (true) {
    Result<size_t> n = child.Read(stream, buf, sizeof buf);
    // An error ends the loop like end of stream does, and the text read so far is returned.
    if (!n.ok() || *n == 0) return out;
    out.append(buf, *n);
  }
}

TEST(ChildProcess, ConnectsTheThreeStreams) {
  auto child = Sh("read line; echo \"got $line\"; echo oops >&2; exit 3");
  ASSERT_TRUE(child);
  EXPECT_GT(child->pid(), 0);
  ASSERT_TRUE(child->WriteStdin("hello\n").ok());
  EXPECT_EQ(ReadAll(*child, Stream::kStdout), "got hello\n");
  EXPECT_EQ(ReadAll(*child, Stream::kStderr), "oops\n");
  ExitStatus exit = child->Wait();
  EXPECT_FALSE(exit.success());
  EXPECT_EQ(exit.Text(), "exit status 3");
}

TEST(ChildProcess, RunsInItsWorkingFolderAndInheritsNoOtherDescriptor) {
  Result<std::string> dir = MakeTempDir("cobbleden-proc-");
  ASSERT_TRUE(dir.ok());
  // A descriptor the panel opened without close-on-exec, as a library
  // might (accepted sockets are like this).
  int leaky = open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are the child's own standard streams, which are open in any case, so the check
  // below needs a higher one.
  ASSERT_GE(leaky, 3);
  // $$ is the shell's own process id, so the path exists only if the shell holds that descriptor.
  auto child = Sh("pwd; if [ -e /proc/$$/fd/" + std::to_string(leaky) +
                      " ]; then echo inherited; else echo closed; fi",
                  *dir);
  ASSERT_TRUE(child);
  EXPECT_EQ(ReadAll(*child, Stream::kStdout), *dir + "\nclosed\n");
  EXPECT_TRUE(child->Wait().success());
  close(leaky);
  RemoveAll(*dir).IgnoreError();
}

TEST(ChildProcess, KillEndsItAndNeverSignalsAReapedProcess) {
  // With exec the sleep replaces the shell, so Kill hits it directly and no orphan keeps the pipes
  // open.
  auto child = Sh("exec sleep 30");
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->Kill().ok());
  ExitStatus exit = child->Wait();
  EXPECT_EQ(exit.Text(), "signal: killed");
  EXPECT_EQ(child->Kill().message(), "os: process already finished");
}

TEST(ChildProcess, WritingToAnEndedChildIsAnErrorNotASignal) {
  auto child = Sh("exit 0");
  ASSERT_TRUE(child);
  // Waiting first makes sure the child's end of the pipe is closed, so the write meets a broken
  // pipe and not a buffer with room.
  EXPECT_TRUE(child->Wait().success());
  Status wrote = child->WriteStdin("stop\n");
  EXPECT_EQ(wrote.message(), "write |1: broken pipe");
}

TEST(ChildProcess, AChildThatStopsReadingCannotBlockTheWriter) {
  auto child = Sh("exec sleep 30");
  ASSERT_TRUE(child);
  // One MiB is far more than a default Linux pipe holds (64 KiB), and sleep never reads, so the
  // write fills the pipe and runs into the 100 ms limit.
  Status wrote = child->WriteStdin(std::string(1 << 20, 'x'), 100ms);
  EXPECT_FALSE(wrote.ok());
  ASSERT_TRUE(child->Kill().ok());
  child->Wait();
}

TEST(ChildProcess, CancelledReadsEndAtOnce) {
  auto child = Sh("exec sleep 30");
  ASSERT_TRUE(child);
  // Either thread may go first: the cancel must end a read in progress as well as one that starts
  // later.
  std::thread canceller([&] { child->CancelReads(); });
  char buf[16];
  Result<size_t> n = child->Read(Stream::kStdout, buf, sizeof buf);
  canceller.join();
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 0u);
  ASSERT_TRUE(child->Kill().ok());
  child->Wait();
}

TEST(ChildProcess, LaunchErrorsReadLikeTheLaunchersOwn) {
  Result<std::unique_ptr<ChildProcess>> bare = ChildProcess::Spawn({"no-such-program-xyz", {}, ""});
  EXPECT_EQ(bare.status().message(),
            "exec: \"no-such-program-xyz\": executable file not found in $PATH");
  // A name with a separator skips the search path, so the failure comes from the launch itself and
  // is worded differently.
  Result<std::unique_ptr<ChildProcess>> path = ChildProcess::Spawn({"/nonexistent/java", {}, ""});
  EXPECT_EQ(path.status().message(), "fork/exec /nonexistent/java: no such file or directory");
  EXPECT_TRUE(LookPath("sh").ok());
}

TEST(RunCaptured, CollectsBothStreamsWithinItsLimits) {
  CapturedRun run = RunCaptured({"sh", {"-c", "echo out; echo err >&2"}, ""}, 10s);
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.exit.success());
  // "out\n" and "err\n" are 4 bytes each; checking the size leaves their order open.
  EXPECT_EQ(run.output.size(), 8u);

  // The 99000 bytes past the cap must still be drained, or the writer would block on a full pipe
  // and never exit with success.
  CapturedRun capped = RunCaptured({"sh", {"-c", "yes | head -c 100000"}, ""}, 10s, 1000);
  EXPECT_EQ(capped.output.size(), 1000u);
  EXPECT_TRUE(capped.exit.success());

  CapturedRun slow = RunCaptured({"sh", {"-c", "exec sleep 30"}, ""}, 200ms);
  EXPECT_TRUE(slow.timed_out);
  EXPECT_EQ(slow.exit.Text(), "signal: killed");

  CapturedRun missing = RunCaptured({"/nonexistent/java", {"-version"}, ""}, 10s);
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.error, "");
}

}  // namespace
}  // namespace cobbleden::platform
