/*
 * Exercises backup, pruning, verification and restore against real files in a temporary folder and
 * a scripted game server. The fixture makes a small server folder and collects the noted lines;
 * FakeServer hands out a GameServerControl whose functions append to one list of calls, so a test
 * can compare the exact order of commands, stops and starts. Tests set the fake's state first, run
 * the operation and then compare its result with the calls, the notes and what is left on disk.
 */
#include "ops/verified_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "base/dir_list.h"
#include "base/file_util.h"
#include "base/strings.h"

namespace cobbleden {
namespace {

// The assertions end only this helper and not the calling test, which goes on after a failed write
// although it is marked as failed.
void Put(const std::string& path, const std::string& data) {
  ASSERT_TRUE(MakeDirs(DirName(path)).ok());
  ASSERT_TRUE(WriteFileDurably(path, data).ok());
}

// Every file below root (relative name to content), folders as "<dir>".
std::map<std::string, std::string> Tree(const std::string& root, const std::string& rel = "") {
  std::map<std::string, std::string> out;
  Result<std::vector<DirEntry>> entries = ListDir(rel.empty() ? root : JoinPath(root, rel));
  // A folder that cannot be listed counts as empty, so comparing two trees shows a lost folder as
  // missing entries.
  if (!entries.ok()) return out;
  for (const DirEntry& e : *entries) {
    const std::string name = rel.empty() ? e.name : rel + "/" + e.name;
    if (e.is_dir) {
      out[name] = "<dir>";
      // The relative name is passed down, so keys stay relative to root, such as
      // "world/level.dat", and do not clash in the merge.
      out.merge(Tree(root, name));
    } else {
      out[name] = ReadFile(JoinPath(root, name)).value();
    }
  }
  return out;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  Result<std::vector<BackupInfo>> list = ListBackups(dir);
  // A folder that does not exist yet gives no names, which lets tests count archives before the
  // first one is made.
  if (!list.ok()) return names;
  for (const BackupInfo& b : *list) names.push_back(b.name);
  return names;
}

ProPolicy Keep(int n) {
  ProPolicy p = DefaultProPolicy();
  p.keep_backups = n;
  return p;
}

// A game server that records what it was asked to do.
struct FakeServer {
  bool running = false;
  // When false, stop() still returns OK but the server keeps running, which drives the separate
  // running() check in ManagedBackup.
  bool stop_works = true;
  Status start_result = Status::Ok();
  // What each awaited command answers, by command ("save-off", "save-all
  // flush"); OK when not listed. `stops_on` stops the server while the
  // panel waits for that command's answer.
  std::map<std::string, Status> answers;
  std::string stops_on;
  std::vector<std::string> calls;
  // Whether the pause marker existed when each call was made ("" when not asked).
  std::string marker;
  std::vector<bool> marked;

  // The lambdas hold a pointer to this object, so it must outlive the control; assigning a fresh
  // FakeServer to it resets the state behind controls already handed out.
  GameServerControl Control() {
    GameServerControl c;
    c.running = [this] { return running; };
    c.command = [this](const std::string& line) {
      Note("command " + line);
      if (!running) return ConflictError("server is not running");
      return Status::Ok();
    };
    c.stop = [this] {
      // Goes into calls directly and not through Note, so marked lines up with calls only in runs
      // without a stop or start.
      calls.push_back("stop");
      if (stop_works) running = false;
      return Status::Ok();
    };
    c.start = [this] {
      calls.push_back("start");
      if (start_result.ok()) running = true;
      return start_result;
    };
    c.command_and_wait = [this](const std::string& line, const std::vector<std::string>& want,
                                std::chrono::milliseconds) {
      // The wanted answers become part of the record, so the tests also pin which server lines are
      // accepted. The timeout is ignored and nothing really waits.
      Note("command " + line + " until " + Join(want, " | "));
      if (line == stops_on) {
        running = false;
        return ConflictError("Minecraft stopped before it answered \"" + line + "\"");
      }
      auto it = answers.find(line);
      return it == answers.end() ? Status::Ok() : it->second;
    };
    c.pid = [] { return 4321; };
    return c;
  }

  void Note(const std::string& call) {
    calls.push_back(call);
    // Looks at the disk at the moment of the call, which shows the order of the marker and the
    // commands.
    if (!marker.empty()) marked.push_back(StatPath(marker)->exists);
  }
};

class VerifiedBackupTest : public ::testing::Test {
 protected:
  // The backup and safety folders sit beside the server folder under one root, as CheckPlace
  // demands. The empty pause_marker means that no marker is written unless a test sets a path.
  void SetUp() override {
    root_ = *MakeTempDir("verified-");
    place_ = VerifiedBackupPlace{JoinPath(root_, "server"), JoinPath(root_, "data/pro-backups/server-x"),
                                 JoinPath(root_, "data/restore-safety"), ""};
    Put(JoinPath(place_.server_dir, "world/level.dat"), "level");
    Put(JoinPath(place_.server_dir, "server.properties"), "motd=hi\n");
  }
  void TearDown() override { RemoveAll(root_).IgnoreError(); }

  NoteTaskFn Note() {
    return [this](std::string_view line) { notes_.emplace_back(line); };
  }
  // An archive of the given label with the given age, made directly.
  void OldArchive(const std::string& name, int age_minutes) {
    const std::string path = JoinPath(place_.backup_dir, name);
    // The content is no zip archive; it suffices because PruneScheduledBackups works from names
    // and list order.
    Put(path, "old");
    // Sets access and modification time alike. An age of 99 puts them 5940 seconds back; a
    // negative age such as -600 puts them 36000 seconds ahead.
    struct timespec times[2] = {{time(nullptr) - age_minutes * 60, 0}, {time(nullptr) - age_minutes * 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  std::string root_;
  VerifiedBackupPlace place_;
  std::vector<std::string> notes_;
  FakeServer server_;
};

TEST_F(VerifiedBackupTest, StoppedServerIsArchivedWithoutBeingTouched) {
  Result<BackupInfo> made = CreateVerifiedBackup(place_, DefaultProPolicy(), server_.Control(), Note());
  ASSERT_TRUE(made.ok()) << made.status().message();
  EXPECT_TRUE(EndsWith(made->name, "-pro-manual.zip")) << made->name;
  // Not even the announcement goes out when the server was not running.
  EXPECT_TRUE(server_.calls.empty());
  EXPECT_TRUE(VerifyBackup(JoinPath(place_.backup_dir, made->name)).ok());
  EXPECT_EQ(notes_, std::vector<std::string>{"Verified Pro backup created: " + made->name});
}

TEST_F(VerifiedBackupTest, RunningServerIsStoppedAndStartedAgainWhateverTheOutcome) {
  const std::vector<std::string> around = {
      "command say [Panel] Backup maintenance: saving and stopping briefly.", "stop", "start"};
  server_.running = true;
  ManagedBackupOutcome ok = ManagedBackup(place_, Keep(7), false, server_.Control(), Note());
  EXPECT_TRUE(ok.status.ok()) << ok.status.message();
  EXPECT_EQ(server_.calls, around);
  EXPECT_TRUE(server_.running);

  // Archiving fails (the backup folder cannot be made): started again all the same.
  server_.calls.clear();
  Put(JoinPath(root_, "file"), "x");
  VerifiedBackupPlace blocked = place_;
  blocked.backup_dir = JoinPath(root_, "file/backups");
  ManagedBackupOutcome failed = ManagedBackup(blocked, Keep(7), false, server_.Control(), Note());
  EXPECT_EQ(failed.status.code(), Code::kInternal);
  EXPECT_EQ(server_.calls, around);
  EXPECT_TRUE(server_.running);

  // A server that does not go down is left alone and nothing is archived.
  server_.calls.clear();
  server_.stop_works = false;
  ManagedBackupOutcome busy = ManagedBackup(place_, Keep(7), false, server_.Control(), Note());
  EXPECT_EQ(busy.status.message(), "shutdown still in progress; backup cancelled");
  // No "start" follows, since the server never went down.
  EXPECT_EQ(server_.calls, (std::vector<std::string>{around[0], "stop"}));
  // The one archive is from the first run; the blocked and the cancelled run added none here.
  EXPECT_EQ(Names(place_.backup_dir).size(), 1u);
}

TEST_F(VerifiedBackupTest, PausedSavingKeepsTheServerRunningAndTurnsSavingBackOn) {
  ProPolicy p = Keep(7);
  p.backup_mode = "pause-saving";
  // MarkSavingPaused ignores a failed write, so the marker's folder is made beforehand.
  ASSERT_TRUE(MakeDirs(JoinPath(root_, "data")).ok());
  place_.pause_marker = JoinPath(root_, "data/saving-paused.json");
  const std::string say = "command say [Panel] Backup in progress: world saving is paused briefly.";
  // Written the way FakeServer records an awaited command: the command, "until", and the accepted
  // answers joined by " | ".
  const std::string off = "command save-off until Automatic saving is now disabled | Saving is already turned off";
  const std::string flush = "command save-all flush until Saved the game";
  const std::string on = "command save-on";
  struct Case {
    const char* what;
    std::map<std::string, Status> answers;
    std::string stops_on;
    // Points backup_dir below a regular file, so pausing and flushing succeed and only the archive
    // fails.
    bool blocked_folder;
    std::vector<std::string> calls;
    std::string error;  // "" for success
  } cases[] = {
      {"archived", {}, "", false, {say, off, flush, on}, ""},
      {"save-off unanswered",
       {{"save-off", InternalError("no answer to \"save-off\" within 120 seconds")}},
       "",
       false,
       {say, off, on},
       "the server did not write its world to disk (no answer to \"save-off\" within 120 seconds); backup "
       "cancelled"},
      {"flush unanswered",
       {{"save-all flush", InternalError("no answer to \"save-all flush\" within 120 seconds")}},
       "",
       false,
       {say, off, flush, on},
       "the server did not write its world to disk (no answer to \"save-all flush\" within 120 seconds); "
       "backup cancelled"},
      // The server is gone: no "save-on" to send, and nothing to report
      // about resuming.
      {"server stopped",
       {},
       "save-all flush",
       false,
       {say, off, flush},
       "the server did not write its world to disk (Minecraft stopped before it answered \"save-all flush\"); "
       "backup cancelled"},
      // Archiving fails (the backup folder cannot be made).
      {"archive failed", {}, "", true, {say, off, flush, on}, "?"},
  };
  Put(JoinPath(root_, "file"), "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_ = FakeServer();
    server_.marker = place_.pause_marker;
    server_.running = true;
    server_.answers = c.answers;
    server_.stops_on = c.stops_on;
    VerifiedBackupPlace place = place_;
    if (c.blocked_folder) place.backup_dir = JoinPath(root_, "file/backups");
    // Counted in the usual folder even for the blocked case. Archives of earlier cases stay there,
    // so only the difference matters.
    const size_t before = Names(place_.backup_dir).size();
    ManagedBackupOutcome out = ManagedBackup(place, p, false, server_.Control(), Note());
    EXPECT_EQ(server_.calls, c.calls);
    // No case expects a resume problem: either "save-on" worked or the server had stopped.
    EXPECT_TRUE(out.resume.ok()) << out.resume.message();
    // The marker tells a later panel start about the pause: written before
    // "save-off", gone once "save-on" was sent or the server stopped.
    ASSERT_EQ(server_.marked.size(), server_.calls.size());
    // The announcement goes out before SavingPause writes the marker. The later calls, "save-on"
    // included, see it, because Resume deletes it only after that command.
    EXPECT_FALSE(server_.marked[0]);
    for (size_t i = 1; i < server_.marked.size(); i++) EXPECT_TRUE(server_.marked[i]) << server_.calls[i];
    EXPECT_FALSE(StatPath(place_.pause_marker)->exists);
    if (c.error.empty()) {
      EXPECT_TRUE(out.status.ok()) << out.status.message();
      ASSERT_TRUE(out.archive.has_value());
      EXPECT_EQ(Names(place_.backup_dir).size(), before + 1);
    } else {
      EXPECT_EQ(out.status.code(), Code::kInternal);
      // "?" marks an error whose text comes from the archive code, so just its code is checked.
      if (c.error != "?") {
        EXPECT_EQ(out.status.message(), c.error);
      }
      EXPECT_EQ(Names(place_.backup_dir).size(), before);
    }
  }

  // Saving cannot be turned on again while the server runs: said in the
  // outcome and in the task history.
  server_ = FakeServer();
  server_.running = true;
  GameServerControl control = server_.Control();
  // Replaces just the plain command function: the awaited "save-off" and flush still succeed
  // through the fake, so the archive is made and only the resume fails.
  control.command = [](const std::string& line) {
    return line == "save-on" ? InternalError("write |1: broken pipe") : Status::Ok();
  };
  ManagedBackupOutcome stuck = ManagedBackup(place_, p, false, control, Note());
  // The two results are separate: the backup counts as made although saving is still off.
  EXPECT_TRUE(stuck.status.ok()) << stuck.status.message();
  EXPECT_EQ(stuck.resume.message(), "saving could not be turned on again: write |1: broken pipe");
  EXPECT_EQ(notes_.back(), "Saving could not be turned on again after backup: write |1: broken pipe");
  EXPECT_FALSE(StatPath(place_.pause_marker)->exists);
}

TEST_F(VerifiedBackupTest, APauseLeftByAnEndedPanelIsToldOnceAtTheNextStart) {
  const std::string data = JoinPath(root_, "data");
  ASSERT_TRUE(MakeDirs(data).ok());
  EXPECT_EQ(TakeInterruptedSavingPause(data), "");
  ProPolicy p = Keep(7);
  p.backup_mode = "pause-saving";
  place_.pause_marker = JoinPath(data, std::string(kSavingPausedFile));
  server_.running = true;
  // The panel ends while it waits for the server's save: the marker stays.
  GameServerControl control = server_.Control();
  std::string left_behind;
  control.command_and_wait = [&](const std::string& line, const std::vector<std::string>&,
                                 std::chrono::milliseconds) {
    // A finished ManagedBackup removes its marker, so the text is copied here, in the middle of
    // the pause, and written back below to stand for a panel that ended.
    if (line == "save-all flush") left_behind = ReadFile(place_.pause_marker).value_or("");
    return Status::Ok();
  };
  ASSERT_TRUE(ManagedBackup(place_, p, false, control, Note()).status.ok());
  ASSERT_FALSE(left_behind.empty());
  Put(place_.pause_marker, left_behind);

  const std::string warning = TakeInterruptedSavingPause(data);
  EXPECT_TRUE(StartsWith(warning, "The panel was ended during a verified backup while Minecraft (PID 4321) in " +
                                      place_.server_dir + " had its world saving paused."))
      << warning;
  EXPECT_NE(warning.find("/save-on"), std::string::npos);
  EXPECT_FALSE(StatPath(place_.pause_marker)->exists);
  EXPECT_EQ(TakeInterruptedSavingPause(data), "");
  // A marker that cannot be read still warns, without the details.
  Put(place_.pause_marker, "{");
  // "{" does not parse, so pid stays 0 and the folder empty, and both parts drop out of the
  // sentence.
  EXPECT_TRUE(StartsWith(TakeInterruptedSavingPause(data),
                         "The panel was ended during a verified backup while Minecraft had its world saving paused."));
}

TEST_F(VerifiedBackupTest, FailedRestartIsAnErrorThatNamesTheArchive) {
  server_.running = true;
  // Stopping and archiving work and only start() fails, so an archive exists although the caller
  // gets an error.
  server_.start_result = InternalError("Minecraft exited at once");
  Result<BackupInfo> made = CreateVerifiedBackup(place_, DefaultProPolicy(), server_.Control(), Note());
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.status().code(), Code::kInternal);
  const std::vector<std::string> archives = Names(place_.backup_dir);
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(made.status().message(), "backup " + archives[0] +
                                         " was made and verified, but the server could not be "
                                         "started again: Minecraft exited at once");
  // ManagedBackup notes the failed restart before CreateVerifiedBackup notes the archive, and both
  // lines stay in the history.
  EXPECT_EQ(notes_, (std::vector<std::string>{"Restart after backup failed: Minecraft exited at once",
                                               "Verified Pro backup created: " + archives[0]}));
}

TEST_F(VerifiedBackupTest, PruningCountsOnlyScheduledArchivesAndKeepsTheNewOne) {
  struct Case {
    int keep;
    // Out of six scheduled archives: four old ones, the one dated ahead and the new one. A keep of
    // 0 or -5 acts as 1, and 10 is more than there are, so all six stay.
    size_t scheduled_left;
  } cases[] = {{3, 3}, {1, 1}, {0, 1}, {-5, 1}, {10, 6}};
  for (const Case& c : cases) {
    ASSERT_TRUE(RemoveAll(place_.backup_dir).ok());
    // Ages run from 99 minutes for i = 1 to 96 for i = 4, so names and times give the same order.
    for (int i = 1; i <= 4; i++) OldArchive(StrFormat("2024010%d-000000.000000000-pro-scheduled.zip", i), 100 - i);
    OldArchive("20240101-000000.000000000-pro-manual.zip", 200);
    // One manual archive is older and one newer than these four, which shows that neither is
    // counted or deleted whatever its age.
    OldArchive("20240102-000000.000000000-pro-manual.zip", 1);
    // A scheduled archive dated ahead of the new one (a clock put back):
    // the new one still counts first and is never deleted.
    OldArchive("20990101-000000.000000000-pro-scheduled.zip", -600);
    ManagedBackupOutcome out = ManagedBackup(place_, Keep(c.keep), true, server_.Control(), Note());
    ASSERT_TRUE(out.status.ok()) << out.status.message();
    std::vector<std::string> scheduled, manual;
    for (const std::string& n : Names(place_.backup_dir)) {
      (EndsWith(n, "-pro-scheduled.zip") ? scheduled : manual).push_back(n);
    }
    EXPECT_EQ(manual.size(), 2u) << c.keep;
    ASSERT_EQ(scheduled.size(), c.scheduled_left) << c.keep;
    EXPECT_NE(std::find(scheduled.begin(), scheduled.end(), out.archive->name), scheduled.end()) << c.keep;
    if (c.keep == 3) {
      // Newest first. The new archive takes one of the three places whatever its position, the one
      // dated ahead the second and the youngest old one the third.
      EXPECT_EQ(scheduled, (std::vector<std::string>{"20990101-000000.000000000-pro-scheduled.zip",
                                                     out.archive->name,
                                                     "20240104-000000.000000000-pro-scheduled.zip"}));
    }
  }
}

TEST_F(VerifiedBackupTest, VerificationCatchesAFlippedByteAndATruncatedArchive) {
  Put(JoinPath(place_.server_dir, "world/region/r.0.0.mca"), std::string(300000, 'r') + "end");
  Result<BackupInfo> made = CreateVerifiedBackup(place_, DefaultProPolicy(), server_.Control(), Note());
  ASSERT_TRUE(made.ok());
  const std::string bytes = ReadFile(JoinPath(place_.backup_dir, made->name)).value();
  std::string flipped = bytes;
  // Changes a single bit, a third of the way in, and leaves the length as it was.
  flipped[flipped.size() / 3] ^= 0x01;
  Put(JoinPath(place_.backup_dir, "flipped.zip"), flipped);
  // A zip archive ends with its end of central directory record, which is at least 22 bytes long,
  // so cutting 30 bytes damages it.
  Put(JoinPath(place_.backup_dir, "truncated.zip"), bytes.substr(0, bytes.size() - 30));
  EXPECT_TRUE(VerifyNamedBackup(place_, made->name, Note()).ok());
  for (const char* name : {"flipped.zip", "truncated.zip", "missing.zip"}) {
    Status s = VerifyNamedBackup(place_, name, Note());
    EXPECT_EQ(s.code(), Code::kInvalid) << name;
    // The two damaged archives fail in the reader, while the missing one is already stopped by the
    // lookup in the folder's list.
    EXPECT_TRUE(StartsWith(s.message(), "zip: ") || s.message().find("no such file") != std::string::npos)
        << name << ": " << s.message();
  }
  // Still the note of the good archive, so the three failures noted nothing.
  EXPECT_EQ(notes_.back(), "Backup integrity verified: " + made->name);
}

TEST_F(VerifiedBackupTest, NamesAndRestoreRequestsAreChecked) {
  for (const char* bad : {"", ".", "..", "sub/x.zip", "sub\\x.zip", "C:x.zip"}) {
    EXPECT_EQ(CheckBackupName(bad).message(), "invalid backup name") << bad;
  }
  EXPECT_TRUE(CheckBackupName("20240101-000000.000000000-pro-manual.zip").ok());
  struct Case {
    const char* name;
    const char* confirm;
  } refused[] = {{"a.zip", "restore"}, {"sub\\x.zip", "RESTORE"}, {"a.ZIP", "RESTORE"}, {"a.zip", " RESTORE"}};
  // Each entry breaks one rule: the case of the word, a separator in the name, the case of the
  // ending, a leading blank in the word.
  for (const Case& c : refused) {
    EXPECT_EQ(CheckRestoreRequest(c.name, c.confirm).message(), "choose a backup and type RESTORE") << c.name;
  }
  EXPECT_TRUE(CheckRestoreRequest("a.zip", "RESTORE").ok());
}

TEST_F(VerifiedBackupTest, FoldersInsideTheServerFolderAreRefusedBeforeAnythingHappens) {
  // The destination was outside when the policy was saved; later the
  // folder above it became a link into the server folder.
  const std::string outside = JoinPath(root_, "usb");
  // The path reads as outside while it resolves into the server folder, so comparing the texts
  // alone would not notice it.
  ASSERT_EQ(symlink(place_.server_dir.c_str(), outside.c_str()), 0);
  VerifiedBackupPlace linked = place_;
  linked.backup_dir = JoinPath(outside, "server-x");
  VerifiedBackupPlace safety_inside = place_;
  safety_inside.safety_dir = JoinPath(place_.server_dir, "panel-data/restore-safety");
  for (const VerifiedBackupPlace& p : {linked, safety_inside}) {
    server_.running = true;
    server_.calls.clear();
    ManagedBackupOutcome out = ManagedBackup(p, Keep(7), true, server_.Control(), Note());
    EXPECT_EQ(out.status.code(), Code::kConflict);
    EXPECT_NE(out.status.message().find("lies inside the server folder"), std::string::npos)
        << out.status.message();
    // The place is checked before the announcement, so a running server hears nothing of a refused
    // backup.
    EXPECT_TRUE(server_.calls.empty());
    // RestoreVerifiedBackup refuses a running server with kConflict as well, so the server is
    // marked stopped to reach CheckPlace. No "a.zip" exists, and kConflict in place of kInvalid
    // shows that the lookup was not reached.
    server_.running = false;
    EXPECT_EQ(RestoreVerifiedBackup(p, "a.zip", server_.Control(), Note()).status().code(), Code::kConflict);
  }
  // This is where linked.backup_dir would really have been created.
  EXPECT_FALSE(StatPath(JoinPath(place_.server_dir, "server-x"))->exists);
}

TEST_F(VerifiedBackupTest, RestoreTakesASafetyArchiveFirst) {
  Result<BackupInfo> made = CreateVerifiedBackup(place_, DefaultProPolicy(), server_.Control(), Note());
  ASSERT_TRUE(made.ok());
  const auto before = Tree(place_.server_dir);
  // Added after the archive was made, so it must be gone after the restore: the folder is replaced
  // and not merged.
  Put(JoinPath(place_.server_dir, "world2/level.dat"), "new world");

  server_.running = true;
  EXPECT_EQ(RestoreVerifiedBackup(place_, made->name, server_.Control(), Note()).status().message(),
            "stop the server before restoring");
  EXPECT_TRUE(Names(place_.safety_dir).empty());
  server_.running = false;

  Result<std::string> safety = RestoreVerifiedBackup(place_, made->name, server_.Control(), Note());
  ASSERT_TRUE(safety.ok()) << safety.status().message();
  EXPECT_TRUE(EndsWith(*safety, "-before-pro-restore.zip"));
  EXPECT_EQ(Names(place_.safety_dir), std::vector<std::string>{*safety});
  EXPECT_EQ(Tree(place_.server_dir), before);
  EXPECT_EQ(notes_.back(), "Server restored from " + made->name);
}

TEST_F(VerifiedBackupTest, FailedRestorePutsTheSafetyArchiveBackExactly) {
  Result<BackupInfo> made = CreateVerifiedBackup(place_, DefaultProPolicy(), server_.Control(), Note());
  ASSERT_TRUE(made.ok());
  // Is in the safety archive but not in the chosen one, so the final comparison shows which of
  // them was put back.
  Put(JoinPath(place_.server_dir, "world2/level.dat"), "new world");
  const auto before = Tree(place_.server_dir);
  std::vector<std::string> restored_from;

  // The swap was cut in half and the server folder is gone: the safety
  // archive is put back.
  RestoreFn cut = [&](const std::string& target, const std::string& archive) {
    restored_from.push_back(BaseName(archive));
    // The first call deletes the folder and fails; the second, made by the recovery, really
    // restores.
    if (restored_from.size() > 1) return RestoreBackup(target, archive);
    EXPECT_TRUE(RemoveAll(target).ok());
    return InternalError("rename: input/output error");
  };
  Result<std::string> failed = RestoreVerifiedBackup(place_, made->name, server_.Control(), Note(), cut);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.status().code(), Code::kInternal);
  // "<nil>" reports that the recovery worked; the call as a whole remains an error.
  EXPECT_EQ(failed.status().message(), "restore failed: rename: input/output error; safety recovery: <nil>");
  ASSERT_EQ(restored_from.size(), 2u);
  EXPECT_TRUE(EndsWith(restored_from[1], "-before-pro-restore.zip"));
  EXPECT_EQ(Tree(place_.server_dir), before);

  // A restore that failed without touching the folder leaves it alone.
  restored_from.clear();
  RestoreFn refused = [&](const std::string&, const std::string& archive) {
    restored_from.push_back(BaseName(archive));
    return InvalidError("backup contains unsafe path: ../evil.txt");
  };
  failed = RestoreVerifiedBackup(place_, made->name, server_.Control(), Note(), refused);
  EXPECT_EQ(failed.status().message(),
            "restore failed: backup contains unsafe path: ../evil.txt; safety recovery: not needed, "
            "the server folder was left as it was");
  // One call only: the folder was still there, so no recovery was attempted.
  EXPECT_EQ(restored_from.size(), 1u);
  EXPECT_EQ(Tree(place_.server_dir), before);
}

}  // namespace
}  // namespace cobbleden
