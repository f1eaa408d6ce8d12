/*
 * Runs the install on real files in a temporary server folder, with fakes for the ports, the
 * plugin history, the task history and the game server. A test sets the fixture's flags, calls
 * Install, then compares the recorded events and notes and the files on disk. The fakes read the
 * flags when called, so a test can change them between two installs. The recorded lists grow
 * across installs unless the test clears them.
 */
#include "bridge/install.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "bridge/pairing.h"
#include "bridge/presence.h"
#include "platform/file_io.h"

namespace cobbleden {
namespace {

TEST(BridgeInstallChecks, ConfirmVersionAndTarget) {
  EXPECT_TRUE(CheckBridgeInstallConfirm(ParseJson("{\"confirm\":true}")).ok());
  // Covers each way to miss: false, a string, an absent key, a value that is not an object, and a
  // text that does not parse at all.
  for (const char* body : {"{\"confirm\":false}", "{\"confirm\":\"true\"}", "{}", "[true]", "{"}) {
    EXPECT_EQ(CheckBridgeInstallConfirm(ParseJson(body)).message(),
              "confirm required companion installation and any restart")
        << body;
  }

  // "1.19.4" and "1.20" sit on either side of the limit; "" and "1" have too few parts to judge,
  // and "2.0" has another first part.
  struct Case {
    const char* version;
    bool ok;
  } versions[] = {{"1.19.4", false}, {"1.8.8", false}, {"1.x", false}, {"1.20", true},
                  {"1.20.6", true},  {"1.21.4", true}, {"", true},     {"1", true},
                  {"2.0", true}};
  for (const Case& c : versions) EXPECT_EQ(BridgeSupportsVersion(c.version), c.ok) << c.version;

  std::string dir = *MakeTempDir("target-");
  EXPECT_TRUE(CheckBridgeInstallTarget(dir, {"paper", "1.21.4"}).ok());
  EXPECT_EQ(CheckBridgeInstallTarget(dir, {"spigot", "1.21.4"}).message(),
            "the Pro companion requires a Paper server");
  // The folder is missing and the version too old; getting the setup message shows that the folder
  // is checked first.
  EXPECT_EQ(CheckBridgeInstallTarget(dir + "/gone", {"paper", "1.19.4"}).message(),
            "finish server setup before installing Pro");
  EXPECT_EQ(CheckBridgeInstallTarget("", {"paper", ""}).message(),
            "finish server setup before installing Pro");
  Status old = CheckBridgeInstallTarget(dir, {"paper", "1.19.4"});
  EXPECT_EQ(old.message(), "the companion requires Paper 1.20 or newer");
  EXPECT_EQ(old.code(), Code::kInvalid);
  ASSERT_TRUE(RemoveAll(dir).ok());
}

// A server folder with fakes for the host: ports, plugin history, task
// history and the game server.
class BridgeInstallTest : public ::testing::Test {
 protected:
  BridgeInstallTest() : dir_(*MakeTempDir("install-")) {
    // A port counts as free unless a test puts it into taken_, so programs on the test machine do
    // not affect the result.
    host_.port_free = [this](int port) { return taken_.count(port) == 0; };
    host_.preserve_plugin = [this](const std::string&, const std::string& path, std::string_view action) {
      // Reads the jar at the moment of the call, so the record shows whether the old bytes were
      // still in place when the copy was requested.
      preserved_.push_back(std::string(action) + " " + *ReadFile(path));
      return Status::Ok();
    };
    host_.note_task = [this](std::string line) { notes_.push_back(std::move(line)); };
    // A fixed token can be compared exactly. host_.random stays unset, so ports vary between runs
    // and tests compare them with the allowed range or an earlier pairing.
    host_.new_token = [] { return Result<std::string>(std::string(64, 'a') ); };

    server_.running = [this] { return running_; };
    server_.command = [this](const std::string& c) {
      events_.push_back("command " + c);
      return Status::Ok();
    };
    server_.stop = [this] {
      events_.push_back("stop");
      // The running state is set apart from the returned Status, so a stop can report success
      // while the server keeps running.
      running_ = still_running_after_stop_;
      return stop_result_;
    };
    server_.start = [this] {
      events_.push_back("start");
      running_ = start_result_.ok();
      return start_result_;
    };
  }
  ~BridgeInstallTest() override { RemoveAll(dir_).IgnoreError(); }

  Result<BridgeInstallOutcome> Install(std::string_view jar = "jar one") {
    return InstallBridge(dir_, {"paper", "1.21.4"}, jar, server_, host_);
  }
  // An unreadable file yields a marker text, so a comparison fails with a readable message.
  std::string Read(const std::string& path) { return ReadFile(path).value_or("<missing>"); }
  uint32_t Mode(const std::string& path) { return StatPath(path)->mode; }
  // Permission bits, where the host keeps them (Windows keeps only a
  // read-only flag).
  void ExpectMode(const std::string& path, uint32_t want) {
    if (platform::kPermissionBits) { EXPECT_EQ(Mode(path), want) << path; }
  }

  std::string dir_;
  BridgeInstallHost host_;
  BridgeServerControl server_;
  std::set<int> taken_;
  std::vector<std::string> preserved_, notes_, events_;
  bool running_ = false;
  bool still_running_after_stop_ = false;
  // What the fake stop and start return; left at their defaults, both count as success.
  Status stop_result_;
  Status start_result_;
};

TEST_F(BridgeInstallTest, FreshInstallWritesPrivateFilesAndTheJarLast) {
  Result<BridgeInstallOutcome> out = Install();
  ASSERT_TRUE(out.ok()) << out.status().message();
  EXPECT_EQ(ToJson(*out), "{\"ok\":true,\"restarted\":false}");
  // The server was not running, so it must get no command, stop or start.
  EXPECT_TRUE(events_.empty());

  Result<BridgePair> pair = ReadBridgePair(dir_);
  ASSERT_TRUE(pair.ok());
  EXPECT_EQ(pair->token, std::string(64, 'a'));
  EXPECT_GE(pair->port, kBridgePortRangeLow);
  EXPECT_LE(pair->port, kBridgePortRangeHigh);
  EXPECT_EQ(Read(BridgeConfigPath(dir_)),
            "# Local Pro companion. Do not forward this port or share the token.\nport: " +
                std::to_string(pair->port) + "\ntoken: '" + pair->token + "'\n");
  ExpectMode(BridgeConfigPath(dir_), 0600u);
  ExpectMode(BridgeDataDir(dir_), 0700u);
  ExpectMode(BridgePairPath(dir_), 0600u);
  ExpectMode(JoinPath(dir_, ".cobbleden"), 0700u);
  ExpectMode(BridgeJarPath(dir_), 0644u);
  // No temporary file may stay beside the jar, and without an earlier configuration there is
  // nothing to back up.
  EXPECT_FALSE(StatPath(BridgeJarPath(dir_) + ".panel-install")->exists);
  EXPECT_FALSE(StatPath(BridgeConfigPath(dir_) + ".before-panel")->exists);
  EXPECT_TRUE(BridgeInstalled(dir_, "jar one"));
  EXPECT_TRUE(preserved_.empty());
  EXPECT_EQ(notes_, (std::vector<std::string>{"Required Pro companion installed and paired locally"}));
}

TEST_F(BridgeInstallTest, RepairKeepsThePairingAndKeepsCopies) {
  ASSERT_TRUE(Install("jar one").ok());
  BridgePair first = *ReadBridgePair(dir_);
  std::string first_config = Read(BridgeConfigPath(dir_));
  // Makes the token comparison below telling: a second install that made a new pairing would store
  // 64 times "b".
  host_.new_token = [] { return Result<std::string>(std::string(64, 'b')); };

  ASSERT_TRUE(Install("jar two").ok());
  BridgePair second = *ReadBridgePair(dir_);
  EXPECT_EQ(second.port, first.port);
  EXPECT_EQ(second.token, first.token);
  EXPECT_EQ(preserved_, (std::vector<std::string>{"bridge-upgrade jar one"}));
  EXPECT_EQ(Read(BridgeConfigPath(dir_) + ".before-panel"), first_config);
  ExpectMode(BridgeConfigPath(dir_) + ".before-panel", 0600u);
  EXPECT_EQ(Read(BridgeJarPath(dir_)), "jar two");
  // The disk now holds "jar two", so a panel that carries "jar one" must see a mismatch.
  EXPECT_EQ(CheckBridgePresence(dir_, "jar one"), BridgePresence::kOutOfDate);
}

TEST_F(BridgeInstallTest, ATakenPairedPortMovesAndTheTokenStays) {
  ASSERT_TRUE(Install().ok());
  BridgePair first = *ReadBridgePair(dir_);
  // The pairing file stays valid and only the port test changes, which leads ChoosePairing into
  // the branch that keeps the token.
  taken_.insert(first.port);
  notes_.clear();

  ASSERT_TRUE(Install().ok());
  BridgePair second = *ReadBridgePair(dir_);
  EXPECT_NE(second.port, first.port);
  EXPECT_GE(second.port, kBridgePortRangeLow);
  EXPECT_LE(second.port, kBridgePortRangeHigh);
  EXPECT_EQ(second.token, first.token);
  // The plugin's configuration must move along with the pairing file, or panel and plugin would
  // use different ports. The line break in the search text keeps the port from matching the start
  // of a longer number.
  EXPECT_NE(Read(BridgeConfigPath(dir_)).find("port: " + std::to_string(second.port) + "\n"),
            std::string::npos);
  // The move is noted first and the usual installation line second; the first install's note was
  // cleared above.
  ASSERT_EQ(notes_.size(), 2u);
  EXPECT_EQ(notes_[0], "Companion port " + std::to_string(first.port) +
                           " is used by another program; the companion now uses port " +
                           std::to_string(second.port));
}

TEST_F(BridgeInstallTest, RunningServerIsStoppedAndStartedBeforeTheAnswer) {
  running_ = true;
  Result<BridgeInstallOutcome> out = Install();
  ASSERT_TRUE(out.ok()) << out.status().message();
  // The exact list pins the order: players are told before the stop, and the start comes last.
  EXPECT_EQ(events_, (std::vector<std::string>{
                         "command say [Panel] Installing the Pro companion. Server restarting.",
                         "stop", "start"}));
  EXPECT_EQ(ToJson(*out), "{\"ok\":true,\"restarted\":true}");
  EXPECT_TRUE(running_);
}

TEST_F(BridgeInstallTest, FailedRestartIsReported) {
  running_ = true;
  start_result_ = InternalError("eula.txt is missing");
  Result<BridgeInstallOutcome> out = Install();
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(ToJson(*out),
            "{\"ok\":true,\"restarted\":false,\"restartError\":\"eula.txt is missing\"}");
  EXPECT_EQ(notes_.back(), "Restart after companion installation failed: eula.txt is missing");

  // A failed install still restarts first, and says so in the hint.
  ASSERT_TRUE(RemoveAll(JoinPath(dir_, "plugins")).ok());
  // A plain file in the place of the folder makes the first file step fail, after the server has
  // already been stopped.
  ASSERT_TRUE(WriteFileDurably(JoinPath(dir_, "plugins"), "not a folder").ok());
  // The failed start left running_ false. start_result_ still holds its error, so this run fails
  // in the files and in the restart.
  running_ = true;
  events_.clear();
  out = Install();
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.status().code(), Code::kInternal);
  EXPECT_EQ(events_.back(), "start");
  EXPECT_EQ(out.status().hint(), "Minecraft could not be started again: eula.txt is missing.");
}

TEST_F(BridgeInstallTest, StopFailuresRefuseBeforeAnyFileIsWritten) {
  running_ = true;
  // The fake still clears running_ here, so this refusal comes from the returned Status alone.
  stop_result_ = InternalError("stop timed out");
  Result<BridgeInstallOutcome> out = Install();
  EXPECT_EQ(out.status().code(), Code::kInternal);
  EXPECT_EQ(out.status().message(), "stop timed out");

  stop_result_ = Status::Ok();
  still_running_after_stop_ = true;
  // The first stop cleared running_; without this line the second install would find a stopped
  // server and go through.
  running_ = true;
  out = Install();
  EXPECT_EQ(out.status().code(), Code::kConflict);
  EXPECT_EQ(out.status().message(), "server still stopping; retry after shutdown");
  // This folder is the first thing WriteBridgeFiles creates, so its absence shows that no file
  // step began.
  EXPECT_FALSE(StatPath(JoinPath(dir_, "plugins"))->exists);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "start"), 0);

  // running_ is still true, yet the version is what gets refused: the target is checked before the
  // server is asked.
  EXPECT_EQ(InstallBridge(dir_, {"paper", "1.19.4"}, "jar", server_, host_).status().message(),
            "the companion requires Paper 1.20 or newer");
}

TEST_F(BridgeInstallTest, TheTokenAppearsOnlyInThePairingFiles) {
  host_.new_token = nullptr;  // the real random source
  running_ = true;
  // A failed restart adds error text to the outcome and a line to the notes, so more output is
  // searched for the token.
  start_result_ = InternalError("could not start");
  Result<BridgeInstallOutcome> out = Install();
  ASSERT_TRUE(out.ok());
  const std::string token = ReadBridgePair(dir_)->token;
  // Stops the test unless a full token was stored; the searches below would prove nothing with a
  // wrong one.
  ASSERT_EQ(token.size(), 64u);
  EXPECT_EQ(ToJson(*out).find(token), std::string::npos);
  for (const std::string& line : notes_) EXPECT_EQ(line.find(token), std::string::npos) << line;
  for (const std::string& line : events_) EXPECT_EQ(line.find(token), std::string::npos) << line;
}

}  // namespace
}  // namespace cobbleden
