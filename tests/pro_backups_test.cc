// Verified backups over HTTP and the operations loop against the fake Paper
// server: manual and scheduled backups of a running server with pruning,
// a backup after which the server cannot start again, and recovery from
// existing archives once the companion is gone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "backup/zip_reader.h"
#include "base/file_util.h"
#include "base/strings.h"
#include "bridge/pairing.h"
#include "ops/pro_policy.h"
#include "platform/process.h"
#include "support/ci.h"
#include "support/game_server.h"
#include "support/subprocess.h"

namespace cobbleden {
namespace {

using namespace std::chrono_literals;

void PaperServer(Config& c) {
  c.server_software = "paper";
  c.minecraft_version = "1.21.4";
}

// The panel's wall clock, moved on by the tests; the loop itself never
// runs on its own during a test.
struct TestClock {
  std::atomic<int64_t> ahead_ns{0};
  void Advance(std::chrono::nanoseconds d) { ahead_ns += d.count(); }
};

testing::HarnessOptions WithClock(testing::HarnessOptions o, std::shared_ptr<TestClock> clock) {
  o.app = [clock](AppOptions& a) {
    a.pro_clock = [clock] { return Now() + std::chrono::nanoseconds(clock->ahead_ns.load()); };
    a.ops_period = std::chrono::hours(24);
  };
  return o;
}

std::vector<std::string> ArchiveNames(testing::PanelHarness& panel) {
  std::vector<std::string> names;
  const Json list = panel.Get("/api/pro/backups").json();
  for (const Json& b : list["backups"]) names.push_back(b["name"]);
  return names;
}

bool HistoryHas(testing::PanelHarness& panel, const std::string& part) {
  for (const std::string& line : panel.app().automation().History().value_or(std::vector<std::string>{})) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(ProBackups, RecoveryStaysOpenWithoutTheCompanion) {
  testing::HarnessOptions o = testing::WithServerFolder();
  o.config = [first = o.config](Config& c) {
    first(c);
    PaperServer(c);
  };
  testing::PanelHarness panel(o);
  const std::string dir = panel.app().config().Get().server_dir;
  testing::WriteTestFile(JoinPath(dir, "world/level.dat"), "the world");
  ASSERT_EQ(panel.Post("/api/pro/bridge/install", R"({"confirm":true})").status, 200);

  testing::HttpResult made = panel.Post("/api/pro/backups/create");
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string name = made.json()["name"];
  EXPECT_TRUE(EndsWith(name, "-pro-manual.zip")) << name;
  testing::HttpResult get = panel.Get("/api/pro/backups/create");
  EXPECT_EQ(get.status, 405);
  EXPECT_EQ(get.Header("allow"), "POST");

  // The companion goes missing: the suite closes, recovery does not.
  ASSERT_TRUE(RemoveFile(BridgeJarPath(dir)).ok());
  EXPECT_EQ(panel.Get("/api/pro/workspace").status, 403);
  EXPECT_EQ(panel.Post("/api/pro/backups/create").status, 403);
  EXPECT_EQ(ArchiveNames(panel), std::vector<std::string>{name});
  EXPECT_EQ(panel.Post("/api/pro/backups/verify", Json{{"name", name}}.dump()).body, "{\"ok\":true}\n");
  for (const char* body : {R"({"name":"sub/x.zip"})", R"({"name":""})", "{"}) {
    testing::HttpResult r = panel.Post("/api/pro/backups/verify", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.json()["error"], "invalid backup name") << body;
  }
  for (const Json& body : {Json{{"name", name}, {"confirm", "restore"}},
                           Json{{"name", "sub\\" + name}, {"confirm", "RESTORE"}}}) {
    testing::HttpResult r = panel.Post("/api/pro/backups/restore", body.dump());
    EXPECT_EQ(r.status, 400) << body.dump();
    EXPECT_EQ(r.json()["error"], "choose a backup and type RESTORE");
  }

  testing::WriteTestFile(JoinPath(dir, "world/level.dat"), "damaged");
  testing::WriteTestFile(JoinPath(dir, "world_new/level.dat"), "later");
  testing::HttpResult restored =
      panel.Post("/api/pro/backups/restore", Json{{"name", name}, {"confirm", "RESTORE"}}.dump());
  ASSERT_EQ(restored.status, 200) << restored.body;
  const std::string safety = restored.json()["safetyBackup"];
  EXPECT_TRUE(EndsWith(safety, "-before-pro-restore.zip")) << safety;
  EXPECT_TRUE(StatPath(JoinPath(panel.data_dir(), "restore-safety/" + safety))->exists);
  EXPECT_EQ(testing::ReadTestFile(JoinPath(dir, "world/level.dat")), "the world");
  EXPECT_FALSE(StatPath(JoinPath(dir, "world_new"))->exists);
  // The archive brought the companion back with the rest of the folder.
  EXPECT_EQ(panel.Get("/api/pro/workspace").status, 200);
  EXPECT_TRUE(HistoryHas(panel, "Server restored from " + name));
}

// Every route that takes an archive by name, plain and verified, takes only
// what its folder's list shows: a regular ".zip" file directly in that
// folder. A link (to an archive of the folder, or to one elsewhere) and an
// archive under another file name are refused, and nothing is restored.
TEST(ProBackups, EveryArchiveRouteTakesOnlyWhatItsListShows) {
  testing::HarnessOptions o = testing::WithServerFolder();
  o.config = [first = o.config](Config& c) {
    first(c);
    PaperServer(c);
  };
  testing::PanelHarness panel(o);
  const std::string dir = panel.app().config().Get().server_dir;
  testing::WriteTestFile(JoinPath(dir, "world/level.dat"), "old world");
  ASSERT_EQ(panel.Post("/api/pro/bridge/install", R"({"confirm":true})").status, 200);
  const std::string plain = panel.Post("/api/backups/create", "{}").json().value("name", "");
  const std::string verified = panel.Post("/api/pro/backups/create").json().value("name", "");
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(verified.empty());
  const std::string plain_dir = JoinPath(panel.data_dir(), "backups");
  const std::string verified_dir = ProDir(panel.app().pro().Policy(dir), dir, panel.data_dir());
  const std::string elsewhere = panel.scratch().Sub("elsewhere.zip");
  testing::WriteTestFile(elsewhere, testing::ReadTestFile(JoinPath(plain_dir, plain)));
  for (const auto& [folder, real] : {std::pair{plain_dir, plain}, std::pair{verified_dir, verified}}) {
    ASSERT_EQ(symlink(real.c_str(), JoinPath(folder, "link.zip").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), JoinPath(folder, "outside.zip").c_str()), 0);
    testing::WriteTestFile(JoinPath(folder, "notazip.bak"), testing::ReadTestFile(JoinPath(folder, real)));
  }
  testing::WriteTestFile(JoinPath(dir, "world/level.dat"), "new world");
  const size_t plain_count = panel.Get("/api/backups").json()["backups"].size();

  for (const std::string name : {"link.zip", "outside.zip", "notazip.bak"}) {
    testing::HttpResult r = panel.Post("/api/backups/restore", Json{{"name", name}}.dump());
    EXPECT_EQ(r.status, 404) << name << ": " << r.body;
    EXPECT_EQ(panel.Get("/api/backups/download?name=" + name).status, 404) << name;
    r = panel.Post("/api/pro/backups/verify", Json{{"name", name}}.dump());
    EXPECT_EQ(r.status, 400) << name << ": " << r.body;
    r = panel.Post("/api/pro/backups/restore", Json{{"name", name}, {"confirm", "RESTORE"}}.dump());
    EXPECT_EQ(r.status, 400) << name << ": " << r.body;
  }
  EXPECT_EQ(testing::ReadTestFile(JoinPath(dir, "world/level.dat")), "new world");
  // No safety archive was made either: nothing got that far.
  EXPECT_EQ(panel.Get("/api/backups").json()["backups"].size(), plain_count);
  EXPECT_FALSE(StatPath(JoinPath(panel.data_dir(), "restore-safety"))->exists);
  EXPECT_FALSE(HistoryHas(panel, "Backup integrity verified: link.zip"));
}

class ProBackupsRunning : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_FAKE_PAPER_JAR();
    if (!platform::LookPath("java").ok()) SKIP_OR_FAIL_IN_CI("java is not on the PATH");
    const int game_port = testing::FindFreePortRun(1);
    clock_ = std::make_shared<TestClock>();
    testing::HarnessOptions o = WithClock(testing::SupervisedPanel(game_port, PaperServer), clock_);
    o.app = [first = o.app, wait = save_wait_](AppOptions& a) {
      first(a);
      a.save_wait = wait;
    };
    panel_ = std::make_unique<testing::PanelHarness>(o);
    dir_ = panel_->app().config().Get().server_dir;
    testing::PrepareServerFolder(dir_, game_port);
    testing::WriteTestFile(JoinPath(dir_, "world/level.dat"), "the world");
    ASSERT_EQ(panel_->Post("/api/pro/bridge/install", R"({"confirm":true})").status, 200);
  }
  void TearDown() override {
    if (panel_ && panel_->app().process().Running()) {
      (void)panel_->Post("/api/server/stop");
      testing::WaitUntil([&] { return !panel_->app().process().Running(); });
    }
  }
  void StartServer() {
    ASSERT_EQ(panel_->Post("/api/server/start").status, 200);
    ASSERT_TRUE(testing::WaitForHistory(*panel_, "Done (", 90s));
  }

  // Switches the fake server's saves to wait for the test's word, and
  // records what it received; the backups keep the server running.
  void HoldSaves(const std::string& more = "") {
    const std::string switches = JoinPath(dir_, "fake-paper.properties");
    testing::WriteTestFile(switches,
                           testing::ReadTestFile(switches) + "\nhold-saves=true\nevent-log=true\n" + more);
    Json policy = Json::parse(R"({"keepBackups":7,"backupMode":"pause-saving"})");
    ASSERT_EQ(testing::HttpRequest(panel_->port(), "PUT", "/api/pro/workspace", policy.dump()).status, 200);
  }

  // How long a backup waits for the server's save (set before SetUp).
  std::chrono::milliseconds save_wait_ = kSaveWait;
  std::shared_ptr<TestClock> clock_;
  std::unique_ptr<testing::PanelHarness> panel_;
  std::string dir_;
};

TEST_F(ProBackupsRunning, ManualAndScheduledBackupsOfARunningServerWithPruning) {
  Json policy = Json::parse(R"({"backupMinutes":15,"keepBackups":1,"backupDestination":"","maintenance":false,"jobs":[]})");
  ASSERT_EQ(testing::HttpRequest(panel_->port(), "PUT", "/api/pro/workspace", policy.dump()).status, 200);
  StartServer();

  testing::HttpResult manual = panel_->Post("/api/pro/backups/create");
  ASSERT_EQ(manual.status, 200) << manual.body;
  EXPECT_TRUE(panel_->app().process().Running());
  EXPECT_GE(testing::CountInHistory(*panel_, "[Panel] Backup maintenance: saving and stopping briefly."), 1);

  std::vector<std::string> scheduled;
  for (int round = 0; round < 2; round++) {
    clock_->Advance(15min + 1s);
    panel_->app().ops_loop().RunCycle();
    EXPECT_TRUE(panel_->app().process().Running()) << round;
    for (const std::string& n : ArchiveNames(*panel_)) {
      if (EndsWith(n, "-pro-scheduled.zip") && std::find(scheduled.begin(), scheduled.end(), n) == scheduled.end()) {
        scheduled.push_back(n);
      }
    }
    ASSERT_EQ(scheduled.size(), size_t(round + 1)) << round;
    EXPECT_TRUE(HistoryHas(*panel_, "Scheduled backup verified: " + scheduled.back()));
  }
  // Keep 1: the newest scheduled archive and the manual one remain.
  std::vector<std::string> left = ArchiveNames(*panel_);
  std::sort(left.begin(), left.end());
  std::vector<std::string> want = {manual.json()["name"], scheduled.back()};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want);
  EXPECT_EQ(panel_->Post("/api/pro/backups/verify", Json{{"name", scheduled.back()}}.dump()).status, 200);
  // Just after each start the TPS is not known, so those cycles took no
  // sample; once the server has answered "tps" they do.
  ASSERT_EQ(panel_->Post("/api/server/command", R"({"command":"tps"})").status, 200);
  ASSERT_TRUE(testing::WaitUntil([&] { return panel_->app().process().GetMetrics().tps > 0; }));
  EXPECT_TRUE(panel_->app().pro().Copy().samples.empty());
  panel_->app().ops_loop().RunCycle();
  ASSERT_EQ(panel_->app().pro().Copy().samples.size(), 1u);
  EXPECT_EQ(panel_->app().pro().Copy().samples[0].tps, 20.0);

  testing::HttpResult busy =
      panel_->Post("/api/pro/backups/restore", Json{{"name", scheduled.back()}, {"confirm", "RESTORE"}}.dump());
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.json()["error"], "stop the server before restoring");
}

TEST_F(ProBackupsRunning, PausedSavingBacksUpWithoutStoppingTheServer) {
  Json policy = Json::parse(R"({"keepBackups":7,"backupMode":"pause-saving"})");
  testing::HttpResult saved = testing::HttpRequest(panel_->port(), "PUT", "/api/pro/workspace", policy.dump());
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json()["policy"]["backupMode"], "pause-saving");
  StartServer();
  const int pid = panel_->app().process().PID();

  testing::HttpResult made = panel_->Post("/api/pro/backups/create");
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(panel_->app().process().PID(), pid);
  ASSERT_TRUE(testing::WaitForHistory(*panel_, "Automatic saving is now enabled", 30s));
  std::vector<std::string> order;
  for (const std::string& line : testing::HistoryTexts(*panel_)) {
    for (const char* step : {"Automatic saving is now disabled", "Saved the game", "Automatic saving is now enabled"}) {
      if (line.find(step) != std::string::npos) order.push_back(step);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Automatic saving is now disabled", "Saved the game",
                                             "Automatic saving is now enabled"}));
  EXPECT_EQ(testing::CountInHistory(*panel_, "Stopping the server"), 0);
}

// The first line of each of the fake server's two world files in an
// archive ("" for a file that is missing or empty).
struct WorldPair {
  std::string first, second;
  bool Matches() const { return !first.empty() && first == second; }
};

WorldPair PairInArchive(const std::string& archive) {
  class Collect : public ZipEntrySink {
   public:
    Collect(std::mutex* mu, std::string* out) : mu_(mu), out_(out) {}
    Status Write(std::string_view data) override {
      data_.append(data);
      return Status::Ok();
    }
    Status Finish() override {
      std::lock_guard lock(*mu_);
      *out_ = data_.substr(0, data_.find('\n'));
      return Status::Ok();
    }

   private:
    std::mutex* mu_;
    std::string* out_;
    std::string data_;
  };
  WorldPair pair;
  std::mutex mu;
  Result<std::unique_ptr<ZipReader>> reader = ZipReader::Open(archive);
  EXPECT_TRUE(reader.ok()) << reader.status().message();
  if (!reader.ok()) return pair;
  Status read = (*reader)->ReadFiles([&](const ZipEntryInfo& e) -> Result<std::unique_ptr<ZipEntrySink>> {
    std::string* out = e.name == "world/fake-pair-a.dat"   ? &pair.first
                       : e.name == "world/fake-pair-b.dat" ? &pair.second
                                                           : nullptr;
    if (!out) return std::unique_ptr<ZipEntrySink>();
    return std::unique_ptr<ZipEntrySink>(std::make_unique<Collect>(&mu, out));
  });
  EXPECT_TRUE(read.ok()) << read.message();
  return pair;
}

long GenerationOf(const std::string& text) {
  long n = 0;
  return std::sscanf(text.c_str(), "generation %ld", &n) == 1 ? n : 0;
}

// The generation the server folder's first world file holds now (0 while
// it cannot be read whole).
long GenerationOnDisk(const std::string& dir) {
  return GenerationOf(ReadFile(JoinPath(dir, "world/fake-pair-a.dat")).value_or(""));
}

TEST_F(ProBackupsRunning, PausedSavingArchivesAConsistentWorldWhichACopyOfTheRunningFolderIsNot) {
  // The server rewrites its two world files in matching pairs, 20 ms apart,
  // for as long as saving is on.
  const std::string switches = JoinPath(dir_, "fake-paper.properties");
  testing::WriteTestFile(switches, testing::ReadTestFile(switches) + "\nworld-writes=true\nworld-write-gap-ms=20\n");
  Json policy = Json::parse(R"({"backupMinutes":15,"keepBackups":7,"backupMode":"pause-saving"})");
  ASSERT_EQ(testing::HttpRequest(panel_->port(), "PUT", "/api/pro/workspace", policy.dump()).status, 200);
  StartServer();
  ASSERT_TRUE(testing::WaitUntil([&] { return GenerationOnDisk(dir_) > 2; }));
  const std::string backups = panel_->app().pro().BackupDir(panel_->app().pro().Policy(dir_), dir_);

  // Two manual backups and a scheduled one: each archive holds one whole
  // generation, and the writes go on after each (saving is on again).
  long last = 0;
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    std::string name;
    if (round < 2) {
      testing::HttpResult made = panel_->Post("/api/pro/backups/create");
      ASSERT_EQ(made.status, 200) << made.body;
      name = made.json()["name"];
    } else {
      clock_->Advance(15min + 1s);
      panel_->app().ops_loop().RunCycle();
      for (const std::string& n : ArchiveNames(*panel_)) {
        if (EndsWith(n, "-pro-scheduled.zip")) name = n;
      }
      ASSERT_FALSE(name.empty());
      EXPECT_TRUE(HistoryHas(*panel_, "Scheduled backup verified: " + name));
    }
    const WorldPair pair = PairInArchive(JoinPath(backups, name));
    EXPECT_TRUE(pair.Matches()) << pair.first << " / " << pair.second;
    const long archived = GenerationOf(pair.first);
    EXPECT_GT(archived, last);
    last = archived;
    EXPECT_TRUE(testing::WaitUntil([&] { return GenerationOnDisk(dir_) > archived + 2; }))
        << "the server did not go on saving after the backup";
  }
  EXPECT_EQ(testing::CountInHistory(*panel_, "Automatic saving is now disabled"), 3);
  EXPECT_EQ(testing::CountInHistory(*panel_, "Automatic saving is now enabled"), 3);

  // A plain archive of the same running folder catches the server between
  // the two files of a pair (or the archiver sees a file cut while it
  // reads it, and gives up).
  const std::string plain = JoinPath(panel_->data_dir(), "unpaused");
  int torn = 0;
  for (int round = 0; round < 3; round++) {
    Result<BackupInfo> copy = CreateBackup(dir_, plain, "unpaused");
    if (!copy.ok()) {
      EXPECT_NE(copy.status().message().find("shrank while it was being backed up"), std::string::npos)
          << copy.status().message();
      torn++;
    } else if (!PairInArchive(JoinPath(plain, copy->name)).Matches()) {
      torn++;
    }
  }
  EXPECT_GE(torn, 1) << "no archive of the running folder caught a pair half written";

  // Archiving fails (the backup folder is a file now): saving is on again
  // all the same and the world goes on being written.
  ASSERT_TRUE(RemoveAll(backups).ok());
  testing::WriteTestFile(backups, "in the way");
  testing::HttpResult failed = panel_->Post("/api/pro/backups/create");
  EXPECT_EQ(failed.status, 500) << failed.body;
  EXPECT_EQ(testing::CountInHistory(*panel_, "Automatic saving is now disabled"), 4);
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return testing::CountInHistory(*panel_, "Automatic saving is now enabled") == 4; }));
  const long after = GenerationOnDisk(dir_);
  EXPECT_TRUE(testing::WaitUntil([&] { return GenerationOnDisk(dir_) > after + 2; }));
  EXPECT_TRUE(panel_->app().process().Running());
}

// What the fake server's event log holds: the console lines it received
// and the saves it finished, in the order they happened.
std::vector<std::string> ServerEvents(const std::string& dir) {
  std::vector<std::string> lines = Split(ReadFile(JoinPath(dir, "fake-events.log")).value_or(""), "\n");
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

bool ServerReceived(const std::string& dir, const std::string& command) {
  const std::vector<std::string> events = ServerEvents(dir);
  return std::find(events.begin(), events.end(), "received " + command) != events.end();
}

// The step of the verified backup under way ("" when none runs).
std::string BackupStep(testing::PanelHarness& panel) {
  for (const ProgressSnapshot& p : panel.app().progress().Snapshot()) {
    if (p.kind == "backup" && p.state == "running") return p.step;
  }
  return "";
}

// A backup made on its own thread, as the browser's request waits for it.
class BackupRequest {
 public:
  explicit BackupRequest(testing::PanelHarness& panel)
      : thread_([this, &panel] {
          result_ = panel.Post("/api/pro/backups/create");
          done_ = true;
        }) {}
  ~BackupRequest() {
    if (thread_.joinable()) thread_.join();
  }
  bool done() const { return done_; }
  const testing::HttpResult& Join() {
    thread_.join();
    return result_;
  }

 private:
  testing::HttpResult result_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

constexpr char kSaveHeld[] = "fake: the save waits for";

TEST_F(ProBackupsRunning, PausedSavingArchivesOnlyOnceTheServerAnsweredItsOwnSave) {
  // Each save of the server waits for the test's word; the server's saver
  // rewrites its world files while saving is on.
  HoldSaves("world-writes=true\n");
  StartServer();

  // The owner's own save is under way when the backup begins.
  ASSERT_EQ(panel_->Post("/api/server/command", R"({"command":"save-all"})").status, 200);
  ASSERT_TRUE(testing::WaitForHistory(*panel_, kSaveHeld));
  BackupRequest backup(*panel_);
  ASSERT_TRUE(testing::WaitUntil([&] { return ServerReceived(dir_, "save-off"); }));
  // A player says the words, and the owner's save finishes: neither is the
  // answer to the panel's own save.
  ASSERT_EQ(panel_->Post("/api/server/command", R"({"command":"fake chat Steve Saved the game"})").status, 200);
  ASSERT_TRUE(testing::WaitForHistory(*panel_, "<Steve> Saved the game"));
  ASSERT_EQ(panel_->Post("/api/server/command", R"({"command":"fake release-save"})").status, 200);
  // The panel's save is held by the server in its turn.
  ASSERT_TRUE(testing::WaitUntil([&] { return testing::CountInHistory(*panel_, kSaveHeld) == 2; }));
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return backup.done() || BackupStep(*panel_) == "Waiting for the server to save the world"; }));
  EXPECT_FALSE(backup.done()) << "the backup went on before the server had answered its save";

  ASSERT_EQ(panel_->Post("/api/server/command", R"({"command":"fake release-save"})").status, 200);
  const testing::HttpResult& made = backup.Join();
  ASSERT_EQ(made.status, 200) << made.body;
  // The archive holds the world exactly as the panel's save wrote it: the
  // last save before saving went on again.
  long flushed = 0;
  for (const std::string& e : ServerEvents(dir_)) {
    if (e == "received save-on") break;
    if (StartsWith(e, "saved generation ")) flushed = GenerationOf(e.substr(6));
  }
  const std::string backups = panel_->app().pro().BackupDir(panel_->app().pro().Policy(dir_), dir_);
  const WorldPair pair = PairInArchive(JoinPath(backups, made.json()["name"].get<std::string>()));
  EXPECT_TRUE(pair.Matches()) << pair.first << " / " << pair.second;
  EXPECT_EQ(GenerationOf(pair.first), flushed);
  EXPECT_TRUE(testing::WaitForHistory(*panel_, "Automatic saving is now enabled"));
}

TEST_F(ProBackupsRunning, PausedSavingGivesUpAtOnceWhenTheServerDiesDuringItsSave) {
  HoldSaves();
  StartServer();
  BackupRequest backup(*panel_);
  ASSERT_TRUE(testing::WaitForHistory(*panel_, kSaveHeld));
  ASSERT_EQ(panel_->Post("/api/server/kill").status, 200);
  const testing::HttpResult& failed = backup.Join();
  EXPECT_EQ(failed.status, 500) << failed.body;
  EXPECT_EQ(failed.json()["error"],
            "the server did not write its world to disk (Minecraft stopped before it answered \"save-all "
            "flush\"); backup cancelled");
  // The operation lock is free again.
  EXPECT_EQ(panel_->Get("/api/pro/workspace").status, 200);
  EXPECT_TRUE(ArchiveNames(*panel_).empty());
  EXPECT_FALSE(StatPath(JoinPath(panel_->data_dir(), std::string(kSavingPausedFile)))->exists);
  EXPECT_TRUE(HistoryHas(*panel_, "Pro backup failed: "));
}

class ProBackupsShortSaveWait : public ProBackupsRunning {
 protected:
  void SetUp() override {
    save_wait_ = std::chrono::seconds(3);
    ProBackupsRunning::SetUp();
  }
};

TEST_F(ProBackupsShortSaveWait, PausedSavingGivesUpWhenTheServerDoesNotSaveAndTurnsSavingOnAgain) {
  HoldSaves();
  StartServer();
  // The server never finishes the panel's save while the backup waits.
  testing::HttpResult failed = panel_->Post("/api/pro/backups/create");
  EXPECT_EQ(failed.status, 500) << failed.body;
  const std::string error = failed.json()["error"];
  EXPECT_TRUE(StartsWith(error, "the server did not write its world to disk (no answer to \"")) << error;
  EXPECT_TRUE(EndsWith(error, "\" within 3 seconds); backup cancelled")) << error;
  EXPECT_TRUE(ArchiveNames(*panel_).empty());
  EXPECT_EQ(panel_->Get("/api/pro/workspace").status, 200);
  // "save-on" went out at once; the server, busy with its save, carries it
  // out once the save is done.
  EXPECT_TRUE(testing::WaitUntil([&] { return ServerReceived(dir_, "save-on"); }));
  EXPECT_FALSE(StatPath(JoinPath(panel_->data_dir(), std::string(kSavingPausedFile)))->exists);
  ASSERT_EQ(panel_->Post("/api/server/command", R"({"command":"fake release-save"})").status, 200);
  EXPECT_TRUE(testing::WaitForHistory(*panel_, "Automatic saving is now enabled"));
  EXPECT_TRUE(panel_->app().process().Running());
}

TEST(ProBackups, APanelEndedWhileSavingWasPausedWarnsAtItsNextStart) {
  testing::HarnessOptions o = testing::WithServerFolder();
  o.app = [](AppOptions& a) {
    testing::WriteTestFile(JoinPath(a.data_dir_override, std::string(kSavingPausedFile)),
                           R"({"serverDir":"/srv/minecraft","pid":4242,"since":"2026-01-01T00:00:00Z"})");
  };
  testing::PanelHarness panel(o);
  ASSERT_TRUE(testing::WaitForHistory(
      panel, "The panel was ended during a verified backup while Minecraft (PID 4242) in /srv/minecraft had its "
             "world saving paused."));
  EXPECT_TRUE(HistoryHas(panel, "A verified backup was cut off while world saving was paused"));
  EXPECT_FALSE(StatPath(JoinPath(panel.data_dir(), std::string(kSavingPausedFile)))->exists);
}

TEST_F(ProBackupsRunning, ABackupAfterWhichTheServerCannotStartAgainSaysSo) {
  StartServer();
  // The next start of the server fails at once: the configured Java is gone
  // (as after an uninstall). A missing program fails without waiting for a
  // slow machine to start a JVM.
  Config c = panel_->app().config().Get();
  c.java_path = JoinPath(dir_, "no-such-java");
  ASSERT_TRUE(panel_->app().config().Set(c).ok());

  testing::HttpResult made = panel_->Post("/api/pro/backups/create");
  EXPECT_EQ(made.status, 500) << made.body;
  const std::string error = made.json()["error"];
  EXPECT_NE(error.find("was made and verified, but the server could not be started again"), std::string::npos)
      << error;
  EXPECT_FALSE(panel_->app().process().Running());
  EXPECT_TRUE(HistoryHas(*panel_, "Restart after backup failed: "));
  EXPECT_EQ(ArchiveNames(*panel_).size(), 1u);
}

}  // namespace
}  // namespace cobbleden
