// The game server supervised through the real HTTP API, with the fake Paper
// server as the game server: start, console, figures, stop, kill, restart,
// crash recovery, the forced kill, start refusals and failures.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/strings.h"
#include "support/game_server.h"
#include "support/subprocess.h"

namespace cobbleden {
namespace {

using namespace std::chrono_literals;
using testing::ConsoleListener;
using testing::CountInHistory;
using testing::FakePaperJar;
using testing::FindFreePortRun;
using testing::HarnessOptions;
using testing::PanelHarness;
using testing::PrepareServerFolder;
using testing::SupervisedPanel;
using testing::WaitForHistory;
using testing::WaitUntil;

// The message promises no more than a running Java process, which is why the tests go on to wait
// for "Done (" or for online.
constexpr char kStarted[] = "Java started. Wait for the green ONLINE indicator before joining Minecraft.";

// Picks a game port for each test and builds the panel on request. Panel() must be called before
// server_dir_ is used, as that is where the field gets its value.
class Supervision : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_FAKE_PAPER_JAR();
    // Kept for the whole test, so the panel's config and a folder that is prepared again later
    // agree on the port.
    game_port_ = FindFreePortRun(1);
  }

  // A panel whose server folder holds the fake server with these switches.
  std::unique_ptr<PanelHarness> Panel(const std::map<std::string, std::string>& switches = {},
                                      std::function<void(Config&)> more = {}) {
    auto panel = std::make_unique<PanelHarness>(SupervisedPanel(game_port_, std::move(more)));
    // The harness settles the folder, so it can be read and filled only once the panel exists.
    // Tests start the server afterwards through the API.
    server_dir_ = panel->app().config().Get().server_dir;
    PrepareServerFolder(server_dir_, game_port_, switches);
    ServerProcess::Timing timing;
    // Keeps crash recovery quick, and lets a test show that no restart happens by waiting just one
    // second.
    timing.restart_delay = 200ms;
    panel->app().process().SetTiming(timing);
    return panel;
  }

  Json Status(PanelHarness& panel) { return panel.Get("/api/status").json(); }

  int game_port_ = 0;
  std::string server_dir_;
};

TEST_F(Supervision, StartsStreamsTheConsoleTakesCommandsAndStops) {
  auto panel = Panel();
  // Connected and open before the start, so the launch line cannot go by before anyone listens.
  ConsoleListener console(panel->port());
  ASSERT_TRUE(console.WaitUntilOpen());

  testing::HttpResult started = panel->Post("/api/server/start");
  ASSERT_EQ(started.status, 200) << started.body;
  EXPECT_EQ(started.json()["message"], kStarted);
  const int pid = panel->app().process().PID();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(console.WaitFor(StrFormat("Cobbleden launched Minecraft (PID %d).", pid)));
  ASSERT_TRUE(console.WaitFor("Done ("));

  // Online once the list ping answers; the server's memory arrives with the
  // background refresher's next round, which the new process wakes.
  Json status;
  // One answer must meet both conditions, because the checks below read that same answer.
  ASSERT_TRUE(WaitUntil([&] {
    status = Status(*panel);
    return status["minecraft"]["online"] == true && status["system"]["serverMemory"].get<uint64_t>() > 0;
  }));
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["pid"], pid);
  // Version, message of the day and player limit come from the server's answer to the ping, so
  // they also show that the ping was understood and not merely connected.
  EXPECT_EQ(status["minecraft"]["version"], "Paper 1.21.4");
  EXPECT_EQ(status["minecraft"]["motd"], "A Minecraft Server");
  EXPECT_EQ(status["minecraft"]["playersMax"], 20);
  EXPECT_EQ(status["health"][0]["level"], "good");
  EXPECT_EQ(status["health"][0]["text"],
            StrFormat("Minecraft is ONLINE on port %d. It is ready for players.", game_port_));

  // Blanks around a command do no harm, a command of blanks alone is accepted with 200, and a body
  // that is not valid JSON gets 400.
  EXPECT_EQ(panel->Post("/api/server/command", R"({"command":"  say hello there  "})").status, 200);
  EXPECT_TRUE(console.WaitFor("[Server] hello there"));
  EXPECT_EQ(panel->Post("/api/server/command", R"({"command":"   "})").status, 200);
  EXPECT_EQ(panel->Post("/api/server/command", "{").status, 400);

  // Starting again, or moving the folder, while it runs is refused; the
  // same folder spelled with a trailing separator is the same folder.
  testing::HttpResult again = panel->Post("/api/server/start");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.json()["error"], "server is already running");
  Json cfg = panel->Get("/api/config").json();
  // The config is read, changed in one field and sent back, so the folder is the only difference
  // the panel can object to.
  cfg["serverDir"] = server_dir_ + "/";
  EXPECT_EQ(panel->Post("/api/config", cfg.dump()).status, 200);
  cfg["serverDir"] = server_dir_ + "-elsewhere";
  testing::HttpResult moved = panel->Post("/api/config", cfg.dump());
  EXPECT_EQ(moved.status, 409);
  EXPECT_EQ(moved.json()["error"], "stop Minecraft before changing its server folder");

  EXPECT_EQ(panel->Post("/api/server/stop").status, 200);
  EXPECT_TRUE(console.WaitFor("Closing Server"));
  // Waited for before the status is read, so the figures below describe the stopped server.
  EXPECT_TRUE(console.WaitFor("Minecraft server stopped."));
  status = Status(*panel);
  EXPECT_EQ(status["running"], false);
  EXPECT_EQ(status["pid"], 0);
  EXPECT_EQ(status["uptimeSeconds"], 0);
  // A stop that was asked for leaves no exit error, and the note is "info"; a crash gives "bad"
  // instead.
  EXPECT_EQ(status["lastExitError"], "");
  EXPECT_EQ(status["health"][0]["level"], "info");
  EXPECT_TRUE(StartsWith(status["health"][0]["text"].get<std::string>(), "Minecraft is OFFLINE."));

  for (const char* route : {"/api/server/stop", "/api/server/kill", "/api/server/command"}) {
    // The body matters to the command route, where it makes the stopped server the reason for the
    // refusal and not a missing command. The other two get it as well.
    testing::HttpResult r = panel->Post(route, R"({"command":"list"})");
    EXPECT_EQ(r.status, 409) << route;
    EXPECT_EQ(r.json()["error"], "server is not running") << route;
  }
  // The stream carried the kinds as published.
  for (const Json& e : console.Events()) {
    // The loop checks the line only if it meets it; the wait for this text above ensures that it
    // is there.
    if (e["text"] == "Minecraft server stopped.") {
      EXPECT_EQ(e["kind"], "panel");
    }
  }
}

TEST_F(Supervision, TakesTpsAndMsptAndHidesThePanelsOwnPolling) {
  // The first number of each list is the one reported: 18.5 for the TPS and 2.5 for the tick time.
  auto panel = Panel({{"tps", "18.5, 19.0, 20.0"}, {"mspt", "2.5/1.0/4.0"}});
  // A fresh Timing, so the short restart delay set by Panel() is not carried over; nothing in this
  // test restarts. It has to be set before the start to govern the first poll.
  ServerProcess::Timing timing;
  // Commands sent before the server is up are answered once it is; the
  // answers must come within the 10-second windows.
  timing.first_poll = 2s;
  timing.poll_interval = 1h;  // one poll only, so the owner's own answers below are not its
  panel->app().process().SetTiming(timing);
  ASSERT_EQ(panel->Post("/api/server/start").status, 200);

  Json status;
  ASSERT_TRUE(WaitUntil([&] {
    status = Status(*panel);
    return status["tps"] == 18.5 && status["mspt"] == 2.5;
  }));
  // The tick-rate note comes last in the list. At a TPS of 0 there is none, as the status test
  // shows.
  EXPECT_EQ(status["health"].back()["text"], "Server TPS is 18.5; watch for lag.");
  EXPECT_EQ(CountInHistory(*panel, "TPS from last"), 0);
  EXPECT_EQ(CountInHistory(*panel, "Server tick times"), 0);
  // One poll hides three lines: the TPS line, the "Server tick times" heading and the row of
  // figures below it. They are counted as hidden and stay out of the history, hence the two zeros
  // above.
  EXPECT_EQ(panel->app().process().console_counters().hidden, 3u);

  // The owner's own "tps" and "/MSPT" are answered in the console.
  EXPECT_EQ(panel->Post("/api/server/command", R"({"command":"tps"})").status, 200);
  EXPECT_TRUE(WaitForHistory(*panel, "TPS from last"));
  // The leading slash and the capitals must not keep the answer from being shown.
  EXPECT_EQ(panel->Post("/api/server/command", R"({"command":"/MSPT"})").status, 200);
  // The row follows the heading, so once it has arrived the count of headings below is settled.
  EXPECT_TRUE(WaitForHistory(*panel, "\xe2\x97\xb4"));  // the row's marker
  EXPECT_EQ(CountInHistory(*panel, "Server tick times"), 1);
  EXPECT_EQ(panel->Post("/api/server/kill").status, 200);
}

// Recovery depends on whether the panel was asked to end the server, not on how the process ended:
// a clean exit is followed by a restart, a requested kill is not.
TEST_F(Supervision, RecoversFromAnExitNobodyAskedForButNotFromAKill) {
  auto panel = Panel({}, [](Config& c) { c.auto_restart = true; });
  ASSERT_EQ(panel->Post("/api/server/start").status, 200);
  // Kept to prove that the server running after recovery is a new process.
  const int first = panel->app().process().PID();
  ASSERT_TRUE(WaitForHistory(*panel, "Done ("));

  // "stop" typed into the console is not a stop the panel asked for.
  ASSERT_EQ(panel->Post("/api/server/command", R"({"command":"stop"})").status, 200);
  ASSERT_TRUE(WaitForHistory(*panel, "Automatic crash recovery is restarting Minecraft\u2026"));
  // The first launch line is still in the history, so the second one is what marks the restart.
  ASSERT_TRUE(WaitUntil([&] { return CountInHistory(*panel, "Cobbleden launched Minecraft") == 2; }));
  // The typed stop ends the process without an error, so the ordinary line appears once, although
  // a restart follows.
  EXPECT_EQ(CountInHistory(*panel, "Minecraft server stopped."), 1);
  EXPECT_TRUE(panel->app().process().Running());
  EXPECT_NE(panel->app().process().PID(), first);

  ASSERT_EQ(panel->Post("/api/server/kill").status, 200);
  // A kill through the panel is still worded as unexpected, with the signal as the reason, but
  // recovery stays away.
  ASSERT_TRUE(WaitForHistory(*panel, "Minecraft stopped unexpectedly: signal: killed"));
  EXPECT_FALSE(panel->app().process().Running());
  // Well past the restart delay, nothing came back.
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(panel->app().process().Running());
  // Still two launches, the first start and the recovery, so nothing was launched and lost again
  // during the wait.
  EXPECT_EQ(CountInHistory(*panel, "Cobbleden launched Minecraft"), 2);
  Json status = Status(*panel);
  EXPECT_EQ(status["lastExitError"], "signal: killed");
  EXPECT_EQ(status["health"][0]["text"],
            "Minecraft is OFFLINE. The last Java process exited with: signal: killed. Open Console "
            "for details.");
}

TEST_F(Supervision, ACrashIsReportedWithItsExitStatus) {
  // 1500 ms lies beyond the 850 ms for which a start watches the new process, so the start answers
  // 200 and the crash comes later.
  auto panel = Panel({{"crash-after-ms", "1500"}, {"crash-exit-code", "3"}});
  ASSERT_EQ(panel->Post("/api/server/start").status, 200);
  ASSERT_TRUE(WaitForHistory(*panel, "Minecraft stopped unexpectedly: exit status 3"));
  Json status = Status(*panel);
  EXPECT_EQ(status["running"], false);
  EXPECT_EQ(status["lastExitError"], "exit status 3");
  EXPECT_EQ(status["health"][0]["level"], "bad");
  std::vector<ConsoleLine> history = panel->app().events().History();
  // The line is looked up in the history because its kind is what matters: a server exception has
  // to be stored as "error".
  auto crash = std::find_if(history.begin(), history.end(), [](const ConsoleLine& l) {
    return Contains(l.text, "Encountered an unexpected exception");
  });
  ASSERT_NE(crash, history.end());
  EXPECT_EQ(crash->kind, "error");
}

// Output that matches a known failure replaces the bare exit status in lastExitError, and the
// health note quotes the same sentence.
TEST_F(Supervision, KnownStartupFailuresBecomePlainLanguage) {
  struct Case {
    const char* switch_name;
    const char* failure;
  } cases[] = {
      {"unsupported-class-version", "the selected server version requires a different Java version"},
      {"newer-world",
       "existing world data was created by a newer Minecraft version; Minecraft worlds cannot be "
       "safely downgraded"},
  };
  for (const Case& c : cases) {
    // A new panel for each case, so neither history nor exit error is left over from the case
    // before.
    auto panel = Panel({{c.switch_name, "true"}});
    // The answer depends on whether the JVM got that far within 850 ms;
    // either way the failure text is what remains.
    testing::HttpResult started = panel->Post("/api/server/start");
    EXPECT_TRUE(started.status == 200 || started.status == 500) << started.body;
    // A start that answered 200 may still have the process running, so the exit is awaited before
    // the failure text is read.
    ASSERT_TRUE(WaitUntil([&] { return !panel->app().process().Running(); })) << c.switch_name;
    Json status = Status(*panel);
    EXPECT_EQ(status["lastExitError"], c.failure) << c.switch_name;
    EXPECT_EQ(status["health"][0]["text"], "Minecraft is OFFLINE. The last Java process exited with: " +
                                               std::string(c.failure) + ". Open Console for details.");
  }
}

TEST_F(Supervision, ForcedKillAfterTheShutdownTimeoutAndKillWhileStopping) {
  // The server ignores the stop command, so each graceful stop lasts the full 5 seconds unless
  // something else ends the process.
  auto panel = Panel({{"ignore-stop", "true"}}, [](Config& c) { c.shutdown_timeout_sec = 5; });
  ASSERT_EQ(panel->Post("/api/server/start").status, 200);
  ASSERT_TRUE(WaitForHistory(*panel, "Done ("));

  // A kill while a stop waits ends both.
  std::atomic<int> stop_status{0};
  // The stop request does not return while the server is still shutting down, so it runs on its
  // own thread and hands its status over through the atomic.
  std::thread stopper([&] { stop_status = panel->Post("/api/server/stop").status; });
  // The server's reaction proves that the stop has reached it. Killing earlier could come before
  // the stop and test something else.
  ASSERT_TRUE(WaitForHistory(*panel, "ignore-stop is set"));
  EXPECT_EQ(panel->Post("/api/server/kill").status, 200);
  stopper.join();
  // The waiting stop counts as successful even though the kill ended the process: the server is
  // down, as asked.
  EXPECT_EQ(stop_status, 200);
  EXPECT_FALSE(panel->app().process().Running());

  // Restart of a stopped server simply starts it.
  ASSERT_EQ(panel->Post("/api/server/restart").status, 200);
  // The first "Done (" belongs to the run that was killed, the second to the restart. Waiting for
  // it makes sure that the next stop meets a server that is fully up.
  ASSERT_TRUE(WaitUntil([&] { return CountInHistory(*panel, "Done (") == 2; }));
  // The restart's stop runs into the time-out, kills, and starts again.
  testing::HttpResult restarted = panel->Post("/api/server/restart");
  EXPECT_EQ(restarted.status, 200) << restarted.body;
  std::vector<ConsoleLine> history = panel->app().events().History();
  auto warning = std::find_if(history.begin(), history.end(), [](const ConsoleLine& l) {
    return l.text == "Graceful shutdown timed out; forcing the Java process to stop.";
  });
  ASSERT_NE(warning, history.end());
  EXPECT_EQ(warning->kind, "warn");
  // Three launches: the first start, the restart from the stopped state, and the restart after the
  // time-out.
  EXPECT_EQ(CountInHistory(*panel, "Cobbleden launched Minecraft"), 3);
  EXPECT_TRUE(panel->app().process().Running());
  EXPECT_EQ(panel->Post("/api/server/kill").status, 200);
}

TEST_F(Supervision, FloodsLongLinesAndStandardErrorAreDrained) {
  // 3 << 20 is 3145728 bytes, one MiB more than the 2 MiB the panel keeps of a line, so exactly
  // one line is cut.
  auto panel = Panel({{"long-line-bytes", std::to_string(3 << 20)}, {"stderr-lines", "true"}});
  ASSERT_EQ(panel->Post("/api/server/start").status, 200);
  ASSERT_TRUE(WaitForHistory(*panel, "LONG LINE DONE"));
  ASSERT_TRUE(WaitForHistory(*panel, "standard error lines done"));
  EXPECT_EQ(panel->app().process().console_counters().cut, 1u);
  // The cut line kept its first 2 MiB; the history keeps the start of that.
  std::vector<ConsoleLine> history = panel->app().events().History();
  // The cut line is found by its size, since the other lines are far shorter.
  auto longest = std::max_element(history.begin(), history.end(), [](const auto& a, const auto& b) {
    return a.text.size() < b.text.size();
  });
  // The number in the note is measured from the 2 MiB already kept, not from the 3 MiB the server
  // wrote: it is the line limit minus the history limit.
  EXPECT_TRUE(EndsWith(longest->text, "\u2026 (" +
                                          std::to_string(ServerProcess::kMaxLine - EventHub::kMaxHistoryLineBytes) +
                                          " bytes cut)"))
      << longest->text.substr(EventHub::kMaxHistoryLineBytes);
  auto warning = std::find_if(history.begin(), history.end(), [](const ConsoleLine& l) {
    return Contains(l.text, "a warning written to standard error");
  });
  ASSERT_NE(warning, history.end());
  // Standard error has no kind of its own; this line names "error".
  EXPECT_EQ(warning->kind, "error");
  ASSERT_EQ(panel->Post("/api/server/stop").status, 200);

  // A flood, without ever holding the server up.
  constexpr int kLines = 20000;
  PrepareServerFolder(server_dir_, game_port_, {{"flood-lines", std::to_string(kLines)}});
  // The counters run on across starts of the same panel, so the flood is measured as a difference.
  const uint64_t before = panel->app().process().console_counters().published;
  ASSERT_EQ(panel->Post("/api/server/start").status, 200);
  ASSERT_TRUE(WaitForHistory(*panel, StrFormat("FLOOD DONE %d", kLines)));
  ServerProcess::ConsoleCounters counters = panel->app().process().console_counters();
  // At least, not exactly: the server's ordinary startup lines are published too.
  EXPECT_GE(counters.published - before, uint64_t(kLines));
  // A line read from the server is either published or hidden. A sum that falls short would mean
  // that lines were lost.
  EXPECT_EQ(counters.published + counters.hidden, counters.lines);
  // The server still answers after all that.
  EXPECT_EQ(panel->Post("/api/server/command", R"({"command":"say still here"})").status, 200);
  EXPECT_TRUE(WaitForHistory(*panel, "[Server] still here"));
  EXPECT_EQ(panel->Post("/api/server/stop").status, 200);
}

// A stand-in for the java executable: a shell script.
std::string FakeJava(const std::string& dir, const std::string& body) {
  // Needs the folder to exist and returns the full path, ready to be used as java_path. The script
  // must be executable to be launched like a real java, hence the mode below.
  std::string path = JoinPath(dir, "fake-java");
  testing::WriteTestFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

// The conditions are put right one at a time, in the order in which a start checks them: jar,
// EULA, Java. Changing that order would let an earlier refusal hide the one being tested.
TEST_F(Supervision, RefusesToStartWhatCannotRun) {
  auto panel = Panel();
  Config cfg = panel->app().config().Get();
  const std::string jar = JoinPath(server_dir_, "server.jar");
  auto start = [&] { return panel->Post("/api/server/start"); };
  auto set = [&](std::function<void(Config&)> fn) {
    // A failed assertion in this helper leaves the helper only; the test itself goes on.
    ASSERT_TRUE(panel->app().config().Update(fn).ok());
  };
  set([&](Config& c) { c.jar_file = "server.jar"; });

  // A bare jar name is resolved against the server folder, so the message carries the full path.
  EXPECT_EQ(start().json()["error"], "server JAR not found: " + jar);
  // One byte under the limit: 1023 bytes are refused, while the 1024 written further down pass.
  testing::WriteTestFile(jar, std::string(1023, 'x'));
  EXPECT_EQ(start().json()["error"], "server JAR looks empty or invalid: " + jar);
  // A folder with a jar's name exists, but is refused with the same message as a jar that is too
  // small.
  ASSERT_TRUE(MakeDirs(JoinPath(server_dir_, "folder.jar")).ok());
  set([&](Config& c) { c.jar_file = JoinPath(server_dir_, "folder.jar"); });
  EXPECT_EQ(start().json()["error"],
            "server JAR looks empty or invalid: " + JoinPath(server_dir_, "folder.jar"));
  set([&](Config& c) { c.jar_file = "server.jar"; });
  testing::WriteTestFile(jar, std::string(1024, 'x'));

  const std::string eula = JoinPath(server_dir_, "eula.txt");
  // An explicit false and an empty file are treated alike, and the missing file tried after the
  // loop gives the same message.
  for (const char* refused : {"eula=false\n", ""}) {
    testing::WriteTestFile(eula, refused);
    testing::HttpResult r = start();
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.json()["error"], "Minecraft EULA has not been accepted in eula.txt");
  }
  RemoveFile(eula).IgnoreError();
  EXPECT_EQ(start().json()["error"], "Minecraft EULA has not been accepted in eula.txt");
  // Accepted: the comment line is skipped, upper case is fine, and other entries do no harm.
  testing::WriteTestFile(eula, "# comment\nEULA=TRUE\nother=1\n");

  set([](Config& c) { c.java_path = "/nonexistent/bin/java"; });
  testing::HttpResult no_java = start();
  EXPECT_EQ(no_java.status, 409);
  // A path with slashes is launched as it stands, while a bare name is looked up in PATH first.
  // That is why the two failures are worded differently.
  EXPECT_EQ(no_java.json()["error"], "fork/exec /nonexistent/bin/java: no such file or directory");
  set([](Config& c) { c.java_path = "no-such-java-anywhere"; });
  EXPECT_EQ(start().json()["error"],
            "exec: \"no-such-java-anywhere\": executable file not found in $PATH");
  EXPECT_FALSE(panel->app().process().Running());

  // Everything in place: the command line reaches "java" as specified, in
  // the server folder. This java records it and ends at once, before the
  // 850 ms are up.
  const std::string record = JoinPath(server_dir_, "command-line.txt");
  // The first line creates the file with the working directory and the second appends the
  // arguments joined by spaces, which gives the two lines compared below.
  const std::string java = FakeJava(server_dir_, "pwd > '" + record + "'\necho \"$@\" >> '" + record + "'\n");
  set([&](Config& c) { c.java_path = java; });
  testing::HttpResult quick = start();
  // 500 and not 409, because this time a process was launched and then ended.
  EXPECT_EQ(quick.status, 500);
  EXPECT_EQ(quick.json()["error"], "Minecraft exited immediately during startup");
  EXPECT_EQ(quick.json()["hint"], "Open Console in the panel to see the Java/Paper startup message.");
  // The script has ended by the time the start answers, so the record is complete. The config says
  // just "server.jar", but the command line carries the full path.
  EXPECT_EQ(testing::ReadTestFile(record),
            server_dir_ + "\n-Xms512M -Xmx512M -Dfile.encoding=UTF-8 -Dsun.stdout.encoding=UTF-8 "
                          "-Dsun.stderr.encoding=UTF-8 -Dstdout.encoding=UTF-8 -Dstderr.encoding=UTF-8 "
                          "-Dstdin.encoding=UTF-8 -jar " + jar + " nogui\n");
}

TEST_F(Supervision, AFailureWithinTheFirst850msIsExplained) {
  auto panel = Panel();
  // What a too-old Java prints for a server built for a newer one.
  const std::string java = FakeJava(
      server_dir_,
      "echo 'Error: LinkageError occurred while loading main class org.bukkit.craftbukkit.Main' >&2\n"
      "echo '\tjava.lang.UnsupportedClassVersionError: org/bukkit/craftbukkit/Main has been "
      "compiled by a more recent version of the Java Runtime' >&2\nexit 1\n");
  // The real fake server stays in the folder and satisfies the jar and EULA checks, so the start
  // gets as far as launching the script.
  ASSERT_TRUE(panel->app().config().Update([&](Config& c) { c.java_path = java; }).ok());
  testing::HttpResult r = panel->Post("/api/server/start");
  EXPECT_EQ(r.status, 500);
  // The text is recognised on standard error and takes the place of the general message about an
  // immediate exit.
  EXPECT_EQ(r.json()["error"], "the selected server version requires a different Java version");
  EXPECT_EQ(r.json()["hint"], "Open Console in the panel to see the Java/Paper startup message.");
  // The console line keeps the plain exit status, while the answer to the request carries the
  // explanation.
  EXPECT_TRUE(WaitForHistory(*panel, "Minecraft stopped unexpectedly: exit status 1"));
}

TEST_F(Supervision, TwoConcurrentStartsLaunchOneServer) {
  auto panel = Panel();
  // The exec makes sleep take over the shell's process, so the kill at the end reaches it
  // directly. It prints nothing and outlasts both requests, so the second start meets a running
  // process.
  const std::string java = FakeJava(server_dir_, "exec sleep 60\n");
  ASSERT_TRUE(panel->app().config().Update([&](Config& c) { c.java_path = java; }).ok());
  testing::HttpResult a, b;
  std::thread first([&] { a = panel->Post("/api/server/start"); });
  std::thread second([&] { b = panel->Post("/api/server/start"); });
  first.join();
  second.join();
  // Either thread may win, so the statuses are compared without regard to order, and the error is
  // then read from whichever request lost.
  std::multiset<int> statuses = {a.status, b.status};
  EXPECT_EQ(statuses, (std::multiset<int>{200, 409}));
  EXPECT_EQ((a.status == 409 ? a : b).json()["error"], "server is already running");
  EXPECT_EQ(CountInHistory(*panel, "Cobbleden launched Minecraft"), 1);
  EXPECT_EQ(panel->Post("/api/server/kill").status, 200);
}

// Counts "." and ".." too, and for /proc/self/fd also the descriptor opened for the listing. These
// extras are the same in both counts and cancel out when compared. A directory that cannot be
// opened counts as 0.
size_t CountEntries(const std::string& dir) {
  size_t n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (readdir(d)) n++;
    closedir(d);
  }
  return n;
}

// Returns the link texts of the form "socket:[number]". The number identifies the socket itself,
// so the same text in two processes means that both hold the same socket.
std::set<std::string> SocketsOf(const std::string& fd_dir) {
  std::set<std::string> out;
  if (DIR* d = opendir(fd_dir.c_str())) {
    while (dirent* e = readdir(d)) {
      char target[256] = {0};
      std::string path = fd_dir + "/" + e->d_name;
      // readlink adds no terminator; the zeroed buffer and the one byte held back keep the text
      // terminated. Entries that are not links fail the call and are skipped.
      if (readlink(path.c_str(), target, sizeof target - 1) > 0 && StartsWith(target, "socket:")) {
        out.insert(target);
      }
    }
    closedir(d);
  }
  return out;
}

TEST_F(Supervision, LeavesNoThreadsDescriptorsOrServerBehind) {
  // A sanitizer runtime starts a helper thread of its own with the first
  // thread a program makes, and keeps it; one thread made first puts it in
  // the count taken before the panel.
  std::thread([] {}).join();
  // The baseline is taken before the panel is made, so whatever the panel adds to this process has
  // to be gone again at the end.
  const size_t threads = CountEntries("/proc/self/task");
  const size_t fds = CountEntries("/proc/self/fd");
  // Lives outside the inner block, as the process is checked after the panel has been destroyed.
  int pid = 0;
  {
    auto panel = Panel();
    ASSERT_EQ(panel->Post("/api/server/start").status, 200);
    ASSERT_TRUE(WaitForHistory(*panel, "Done ("));
    pid = panel->app().process().PID();
    // The game server holds none of the panel's sockets.
    std::set<std::string> ours = SocketsOf("/proc/self/fd");
    std::set<std::string> its = SocketsOf(StrFormat("/proc/%d/fd", pid));
    // Makes sure that reading the descriptors worked at all; with an empty set the comparison
    // below would pass without showing anything.
    EXPECT_FALSE(ours.empty());
    // An inherited socket would stay open for as long as the game server runs, even after the
    // panel has closed its own copy.
    for (const std::string& s : its) EXPECT_EQ(ours.count(s), 0u) << s;

    ASSERT_EQ(panel->Post("/api/server/stop").status, 200);
    // Started again so that the panel's destructor, not a stop request, has to end the server.
    ASSERT_EQ(panel->Post("/api/server/start").status, 200);
    pid = panel->app().process().PID();
    // The panel goes away with the server running.
  }
  // Signal 0 sends nothing and only asks whether the process exists. A child that has ended but
  // has not been waited for still exists, so this also needs the panel to have collected it.
  EXPECT_TRUE(WaitUntil([&] { return kill(pid, 0) != 0; }));
  // Threads may take a moment to finish, hence the wait, and a lower count than before is no leak.
  EXPECT_TRUE(WaitUntil([&] { return CountEntries("/proc/self/task") <= threads; }))
      << CountEntries("/proc/self/task") << " threads, was " << threads;
  EXPECT_TRUE(WaitUntil([&] { return CountEntries("/proc/self/fd") <= fds; }))
      << CountEntries("/proc/self/fd") << " descriptors, was " << fds;
}

}  // namespace
}  // namespace cobbleden

namespace cobbleden {
namespace {

TEST(AutomaticStart, StartsTheServerASecondAfterThePanelOrSaysWhyNot) {
  REQUIRE_FAKE_PAPER_JAR();
  const int game_port = testing::FindFreePortRun(1);
  {
    // Set up, but the folder holds no server: the failure is reported.
    testing::PanelHarness panel(testing::SupervisedPanel(game_port, [](Config& c) {
      c.start_on_panel_launch = true;
      // Names a jar the folder does not have, so the start fails at the jar check, before EULA and
      // Java come into it.
      c.jar_file = "server.jar";
    }));
    ASSERT_TRUE(testing::WaitForHistory(panel, "Automatic server start failed: server JAR not found: "));
    std::vector<ConsoleLine> history = panel.app().events().History();
    // The failure is the last line of the history: nothing is launched or tried again after it.
    EXPECT_EQ(history.back().kind, "error");
    EXPECT_FALSE(panel.app().process().Running());
    // The failed attempt counts as well, since the lock is taken before the jar is checked.
    EXPECT_EQ(panel.app().restart_mu().operations(), 1u);
  }
  // The folder is made and filled before the panel, which starts the server by itself without
  // waiting for the test. Declared first, it is also removed last, after the panel has gone.
  testing::TempDir folder;
  testing::PrepareServerFolder(folder.path(), game_port);
  testing::PanelHarness panel(testing::SupervisedPanel(game_port, [&](Config& c) {
    c.start_on_panel_launch = true;
    c.server_dir = folder.path();
  }));
  EXPECT_TRUE(testing::WaitForHistory(panel, "Cobbleden launched Minecraft"));
  EXPECT_TRUE(testing::WaitForHistory(panel, "Done ("));
  // The start went through the operation lock, as every start does.
  EXPECT_EQ(panel.app().restart_mu().operations(), 1u);
  EXPECT_EQ(panel.Post("/api/server/stop").status, 200);
}

}  // namespace
}  // namespace cobbleden
