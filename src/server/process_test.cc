// The process object with a stand-in "java" (a shell script), for what does
// not need a game server: how console output becomes lines.
#include "server/process.h"

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "config/config.h"
#include "events/event_hub.h"

namespace cobbleden {
namespace {

// Gives each test a temporary folder that Start accepts as a server folder, and a ServerProcess
// whose `java_path` the tests point at a shell script. The script ignores the JVM options, but its
// output takes the real way through the pipes, Scan and the event hub, and is read back from
// `listener_`.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::string> dir = MakeTempDir("cobbleden-process-");
    ASSERT_TRUE(dir.ok());
    dir_ = *dir;
    // Never run, since the script stands in for Java; the file only has to get past CheckServerJar
    // in Start.
    ASSERT_TRUE(WriteFileDurably(JoinPath(dir_, "server.jar"), std::string(2048, 'j')).ok());
    ASSERT_TRUE(WriteFileDurably(JoinPath(dir_, "eula.txt"), "eula=true\n").ok());
    Config c = DefaultConfig();
    c.server_dir = dir_;
    config_ = std::make_unique<ConfigStore>(JoinPath(dir_, "config.json"), c);
    process_ = std::make_unique<ServerProcess>(config_.get(), &events_);
  }
  void TearDown() override {
    // Goes first: the destructor kills a child that is still running and joins its threads, so
    // nothing works in the folder when it is removed.
    process_.reset();
    RemoveAll(dir_).IgnoreError();
  }

  // Runs a script as the server and waits until it has exited.
  void RunServer(const std::string& script) {
    const std::string java = JoinPath(dir_, "java");
    ASSERT_TRUE(WriteFileDurably(java, "#!/bin/sh\n" + script, 0755).ok());
    ASSERT_TRUE(config_->Update([&](Config& c) { c.java_path = java; }).ok());
    ASSERT_TRUE(process_->Start().ok());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The waiter clears the child only after both readers have ended, so the script's whole output
    // is published once Running turns false. The panel's own exit line follows later and may still
    // be missing.
    while (process_->Running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(process_->Running());
  }

  // The server's lines in the history (without the panel's own).
  // The server's lines as a console stream received them (whole: the
  // history keeps long lines cut).
  std::vector<ConsoleLine> ServerLines() {
    std::vector<ConsoleLinePtr> got;
    // Takes what is queued without waiting. The lines gather in `seen_`, so a repeated call
    // returns the earlier ones too.
    listener_->queue().PopAll(&got, std::chrono::milliseconds(0));
    for (const ConsoleLinePtr& l : got) {
      // The exit line after a failure has the kind "error", like a server's own line, so it is
      // told apart by its text.
      if (l->kind != "panel" && l->text.rfind("Minecraft stopped", 0) != 0) seen_.push_back(*l);
    }
    return seen_;
  }

  std::string dir_;
  ProgressRegistry progress_;
  EventHub events_{600};
  // Subscribed while the fixture is built, before a server can start, so no line is missed. Must
  // stay below `events_`, because members are initialised in the order of their declaration.
  std::unique_ptr<EventHub::Subscription> listener_ = events_.Subscribe().value();
  std::vector<ConsoleLine> seen_;
  std::unique_ptr<ConfigStore> config_;
  std::unique_ptr<ServerProcess> process_;
};

// A start reports its way up to "Done", and a start that dies on the way
// ends failed where it stopped.
TEST_F(ProcessTest, StartUpReportsItsProgress) {
  process_->SetProgress(&progress_);
  // The level line moves the step on from "Launching Java", 40% opens the spawn area step, and the
  // last line finishes the progress. The waiter's later Finish(false) must not turn that into a
  // failure.
  RunServer(
      "echo '[12:00:00 INFO]: Preparing level \"world\"'\n"
      "echo '[12:00:01 INFO]: Preparing spawn area: 40%'\n"
      "echo '[12:00:02 INFO]: Done (2.000s)! For help, type \"help\"'\n");
  // Ends without a "Done" line, so the waiter finishes the progress as failed; the step and the 73
  // parsed before the percent sign stay.
  RunServer("echo '[12:00:00 INFO]: Preparing spawn area: 73%'\nexit 1\n");
  std::vector<ProgressSnapshot> s = progress_.Snapshot();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].title, "Starting Minecraft");
  EXPECT_EQ(s[0].state, "done");
  EXPECT_EQ(s[0].message, "Minecraft is ready.");
  EXPECT_EQ(s[1].state, "failed");
  EXPECT_EQ(s[1].message, "Minecraft stopped before it was ready.");
  EXPECT_EQ(s[1].step, "Preparing spawn area");
  EXPECT_EQ(s[1].unit, "percent");
  EXPECT_EQ(s[1].done, 73u);
}

TEST_F(ProcessTest, SplitsLinesLikeTheConsoleReaderShould) {
  // Covers a carriage return before the line feed, an empty line, which still counts as a line,
  // and a last line without a line feed, which Scan emits when the stream ends.
  RunServer("printf 'one\\r\\ntwo\\n\\nthree\\r\\n'; printf 'err line\\n' >&2; printf 'last'\n");
  std::vector<std::string> texts;
  for (const ConsoleLine& l : ServerLines()) texts.push_back(l.text);
  std::sort(texts.begin(), texts.end());  // the two streams are not ordered
  EXPECT_EQ(texts, (std::vector<std::string>{"", "err line", "last", "one", "three", "two"}));
}

TEST_F(ProcessTest, CutsLinesOverTheBoundAndKeepsReading) {
  constexpr size_t kMax = ServerProcess::kMaxLine;
  // Exactly the bound passes whole, and one byte more loses that byte. The third line is far
  // longer than a read chunk, so its rest is dropped over many reads; "after" shows that reading
  // resumes at the next line.
  RunServer(
      "head -c " + std::to_string(kMax) + " /dev/zero | tr '\\0' a; echo\n"
      "head -c " + std::to_string(kMax + 1) + " /dev/zero | tr '\\0' b; echo\n"
      "head -c " + std::to_string(3 * kMax) + " /dev/zero | tr '\\0' c; echo\n"
      "echo after\n");
  std::vector<ConsoleLine> lines = ServerLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, std::string(kMax, 'a'));
  EXPECT_EQ(lines[1].text, std::string(kMax, 'b'));
  EXPECT_EQ(lines[2].text, std::string(kMax, 'c'));
  EXPECT_EQ(lines[3].text, "after");
  // Counted once for each cut line, however many chunks it spans: the b and c lines.
  EXPECT_EQ(process_->console_counters().cut, 2u);
}

TEST_F(ProcessTest, ExitTextsAndFailureTextsSurviveTheExit) {
  // The failure text is parsed from standard error before the exit is processed, and the waiter
  // fills in "exit status 1" only when no text is there yet.
  RunServer("echo 'java.lang.UnsupportedClassVersionError: x' >&2; exit 1\n");
  ServerProcess::Metrics m = process_->GetMetrics();
  EXPECT_EQ(m.exit_error, "the selected server version requires a different Java version");
  EXPECT_EQ(m.uptime.count(), 0);
  EXPECT_EQ(process_->PID(), 0);
  EXPECT_EQ(ServerLines().at(0).kind, "error");

  // Start clears the text of the previous run, so the plain exit status shows this time.
  RunServer("exit 4\n");
  EXPECT_EQ(process_->GetMetrics().exit_error, "exit status 4");
  RunServer("exit 0\n");
  EXPECT_EQ(process_->GetMetrics().exit_error, "");
}

TEST_F(ProcessTest, CommandsAreTrimmedAndSentAsLines) {
  const std::string java = JoinPath(dir_, "java");
  // RunServer does not fit here, as this script runs until it reads "stop". It echoes each line in
  // brackets, so even an empty one would show up.
  ASSERT_TRUE(WriteFileDurably(java,
                               "#!/bin/sh\nwhile read l; do echo \"got[$l]\"; "
                               "[ \"$l\" = stop ] && exit 0; done\n",
                               0755)
                  .ok());
  ASSERT_TRUE(config_->Update([&](Config& c) { c.java_path = java; }).ok());
  EXPECT_EQ(process_->Command("list").message(), "server is not running");
  EXPECT_EQ(process_->Stop().message(), "server is not running");
  EXPECT_EQ(process_->Kill().message(), "server is not running");
  ASSERT_TRUE(process_->Start().ok());
  EXPECT_EQ(process_->Start().message(), "server is already running");
  EXPECT_TRUE(process_->Command("   ").ok());
  // Goes out with its slash and capitals; the lower-case form serves only to recognise the owner's
  // "tps" and close the matching window.
  EXPECT_TRUE(process_->Command("  /TPS \t").ok());
  // Returns once the exit has been processed and its line published, so the checks below need no
  // polling.
  EXPECT_TRUE(process_->Stop().ok());
  std::vector<std::string> texts;
  for (const ConsoleLine& l : ServerLines()) texts.push_back(l.text);
  // No "got[]" from the blank command, and no "tps" from the poller, whose first poll comes 20
  // seconds after the launch.
  EXPECT_EQ(texts, (std::vector<std::string>{"got[/TPS]", "got[stop]"}));
  EXPECT_EQ(events_.History().back().text, "Minecraft server stopped.");
}

// A command's answer is the server's own log line with the answer's text,
// never a chat or "say" line with the same words; the wait ends at once
// when the server exits, and after its time when no answer comes.
TEST_F(ProcessTest, CommandAndWaitTakesOnlyTheServersOwnAnswer) {
  const std::string java = JoinPath(dir_, "java");
  // "ask" prints only decoys: a player's chat, a "say" line, a longer message that merely begins
  // with the answer, and a line without the log prefix.
  ASSERT_TRUE(WriteFileDurably(java,
                               "#!/bin/sh\nwhile read l; do case \"$l\" in\n"
                               "ask) echo '[12:00:00 INFO]: <Steve> Done it'; echo '[12:00:00 INFO]: [Server] Done it';"
                               " echo '[12:00:00 INFO]: Done it twice'; echo 'decoys sent';;\n"
                               "answer) echo '[12:00:01 INFO]: Done it';;\n"
                               "die) exit 3;;\n"
                               "esac; done\n",
                               0755)
                  .ok());
  ASSERT_TRUE(config_->Update([&](Config& c) { c.java_path = java; }).ok());
  const std::vector<std::string> answers = {"Done it", "Did it"};
  EXPECT_EQ(process_->CommandAndWait("ask", answers, std::chrono::minutes(10)).message(),
            "server is not running");
  ASSERT_TRUE(process_->Start().ok());

  std::atomic<bool> done{false};
  Status answered;
  std::thread asking([&] {
    // Stored before `done` is set, so the main thread may read `answered` once it sees `done`
    // true.
    answered = process_->CommandAndWait(" ask ", answers, std::chrono::minutes(10));
    done = true;
  });
  auto seen = [&](const std::string& text) {
    for (const ConsoleLine& l : ServerLines()) {
      if (l.text == text) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // HandleLine compares a line with the waiting answers before publishing it, and one reader takes
  // the lines in order. Once "decoys sent" is seen, each decoy has therefore been tried.
  while (!seen("decoys sent") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(seen("decoys sent"));
  EXPECT_FALSE(done) << answered.message();
  // The waiting call does not hold the process lock, so another command can go out, and its output
  // may satisfy the wait.
  ASSERT_TRUE(process_->Command("answer").ok());
  asking.join();
  EXPECT_TRUE(answered.ok()) << answered.message();

  // The time is rounded up to whole seconds: (300 + 999) / 1000 = 1, hence the singular. The
  // earlier "Done it" was read before this wait was registered and cannot satisfy it.
  EXPECT_EQ(process_->CommandAndWait("ask", answers, std::chrono::milliseconds(300)).message(),
            "no answer to \"ask\" within 1 second");
  // The exit ends the wait as soon as the output is read, long before the ten minutes are over.
  EXPECT_EQ(process_->CommandAndWait("die", answers, std::chrono::minutes(10)).message(),
            "Minecraft stopped before it answered \"die\"");
}

}  // namespace
}  // namespace cobbleden
