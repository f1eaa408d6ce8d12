/*
 * Tests the operations state on real files, in a temporary folder made anew for each test. A test
 * puts a record or journal on disk, loads a state through Make(), changes it, then compares
 * memory, the file's bytes, the event hub's lines or a second state loaded from the same folder.
 * States from Make() share the fixture's hub, task history and hand-moved clock, so their console
 * lines add up across reloads. Direct saves go through WithLocked because SaveLocked and
 * SaveSampleLocked expect the lock to be held.
 */
#include "ops/pro_state.h"

#include <gtest/gtest.h>

#include "automation/automation_state.h"
#include "base/file_util.h"
#include "base/strings.h"
#include "base/test_time_zone.h"
#include "events/event_hub.h"
#include "platform/file_io.h"

namespace cobbleden {
namespace {

using std::chrono::minutes;

// Dereferences the parse result unchecked, so pass only valid RFC 3339 text.
WallTime At(const char* rfc3339) { return *ParseRFC3339(rfc3339); }

// A small file in exactly the form the state writes.
constexpr const char* kSampleFile = R"({
  "policies": {
    "/srv/a": {
      "backupMinutes": 60,
      "keepBackups": 3,
      "backupDestination": "/mnt/b",
      "maintenance": true,
      "jobs": [
        {
          "id": "msg",
          "command": "/say \u003chi\u003e \u0026 bye",
          "minutes": 30,
          "enabled": true
        }
      ]
    },
    "/srv/b": {
      "backupMinutes": 0,
      "keepBackups": 7,
      "backupDestination": "",
      "maintenance": false,
      "jobs": []
    }
  },
  "profiles": [
    {
      "id": "1714554000000000000",
      "name": "Survival",
      "config": {
        "firstRunDone": true,
        "panelName": "Cobbleden",
        "serverName": "S",
        "serverSubtitle": "",
        "accent": "#55c98b",
        "serverDir": "/srv/a",
        "serverCreatedByPanel": false,
        "serverSoftware": "Paper",
        "minecraftVersion": "1.21.1",
        "jarFile": "server.jar",
        "javaPath": "java",
        "minMemoryMB": 2048,
        "maxMemoryMB": 4096,
        "serverPort": 25565,
        "panelPort": 8765,
        "bindAddress": "127.0.0.1",
        "shutdownTimeoutSec": 45,
        "autoRestart": false,
        "startOnPanelLaunch": false,
        "hideInternalStats": true
      }
    }
  ],
  "samples": [
    {
      "time": "2024-05-01T09:00:30.5Z",
      "cpu": 12.5,
      "ram": 1073741824,
      "diskFree": 18446744073709551615,
      "tps": 20,
      "mspt": 3.25,
      "running": true
    }
  ],
  "nextBackup": {
    "/srv/a": "2024-05-01T10:00:00Z",
    "/srv/b": "0001-01-01T00:00:00Z"
  },
  "lastJobs": {
    "/srv/a:msg": "2024-05-01T09:30:00.123456789Z"
  }
})";

class ProStateTest : public ::testing::Test {
 protected:
  // The damaged-file test also calls this by hand, to get a new folder for each of its cases.
  void SetUp() override {
    dir_ = *MakeTempDir("prostate-");
    server_ = JoinPath(dir_, "server");
    ASSERT_TRUE(MakeDirs(server_).ok());
    tasks_ = std::make_unique<AutomationState>(dir_, &hub_, [this] { return now_; });
  }
  void TearDown() override { RemoveAll(dir_).IgnoreError(); }

  // Stands for a panel restart: a new state loads whatever the folder holds now. States made
  // earlier keep their own memory and do not notice what a later one writes.
  std::unique_ptr<ProState> Make() {
    auto s = std::make_unique<ProState>(dir_, tasks_.get(), &hub_, [this] { return now_; });
    s->Load();
    return s;
  }
  // The fallback text makes a missing file show up as a readable mismatch instead of a failed
  // dereference.
  std::string File() { return ReadFile(JoinPath(dir_, ProState::kFile)).value_or("<none>"); }
  // The ASSERT leaves only this helper when it fails; the calling test runs on.
  void PutFile(std::string_view text) {
    ASSERT_TRUE(WriteFileDurably(JoinPath(dir_, ProState::kFile), text, 0600).ok());
  }
  std::vector<std::string> Lines(const char* kind) {
    std::vector<std::string> out;
    for (const auto& l : hub_.History()) {
      if (l.kind == kind) out.push_back(l.text);
    }
    return out;
  }

  std::string dir_, server_;
  EventHub hub_;
  // The clock lambdas read this member on each call, so changing it moves the time of the state
  // and the task history together.
  WallTime now_ = At("2024-05-01T09:00:00Z");
  // Declared after the hub and the clock value it uses, so it is destroyed before them.
  std::unique_ptr<AutomationState> tasks_;
};

TEST_F(ProStateTest, FileRoundTripsByteForByte) {
  // The expected text has its times in UTC with a Z, so the zone is fixed here rather than taken
  // from the machine.
  ScopedTimeZone utc("UTC0");
  PutFile(kSampleFile);
  auto state = Make();
  EXPECT_TRUE(hub_.History().empty());  // nothing damaged, nothing out of range
  ProData d = state->Copy();
  EXPECT_EQ(d.policies.at("/srv/a").jobs.at(0).command, "/say <hi> & bye");
  // This is 2^64 - 1, which a double cannot hold exactly; a number read through one would come
  // back changed.
  EXPECT_EQ(d.samples.at(0).disk_free, 18446744073709551615ull);
  EXPECT_EQ(d.next_backup.at("/srv/b"), kZeroTime);
  EXPECT_EQ(d.profiles.at(0).config.server_dir, "/srv/a");

  ASSERT_TRUE(state->WithLocked([&](ProData&) { return state->SaveLocked(); }).ok());
  std::string written = File();
  EXPECT_EQ(written, kSampleFile);
  if (platform::kPermissionBits) { EXPECT_EQ(StatPath(JoinPath(dir_, ProState::kFile))->mode, 0600u); }
  PutFile(written);
  EXPECT_EQ(Make()->Copy(), d);
}

TEST_F(ProStateTest, SamplesAreJournalledBetweenWholeSaves) {
  ScopedTimeZone utc("UTC0");
  const std::string journal = JoinPath(dir_, ProState::kSamplesFile);
  // Samples differ only in their time, i minutes after now_, so a lost, repeated or reordered one
  // shows up in a comparison.
  auto sample = [this](int i) { return ProSample{now_ + minutes(i), 1.5, 2, 3, 19.5, 4.25, true}; };
  // Appends and saves under one lock, in the order SaveSampleLocked needs: when it writes the
  // whole record, the new sample must already be in it.
  auto add = [&](ProState& state, int i) {
    return state.WithLocked([&](ProData& d) {
      d.samples.push_back(sample(i));
      return state.SaveSampleLocked(d.samples.back());
    });
  };
  auto state = Make();
  ASSERT_TRUE(state->WithLocked([&](ProData& d) {
    d.samples.push_back(sample(0));
    return state->SaveLocked();
  }).ok());
  const std::string whole = File();
  for (int i = 1; i <= 3; i++) ASSERT_TRUE(add(*state, i).ok());
  EXPECT_EQ(File(), whole);  // the record is not rewritten for a sample
  if (platform::kPermissionBits) { EXPECT_EQ(StatPath(journal)->mode, 0600u); }
  // The file still holds only sample 0, so equality proves that loading added samples 1 to 3 from
  // the journal.
  EXPECT_EQ(Make()->Copy(), state->Copy());

  // A line cut by a power failure, and a journal left behind by a whole
  // save that could not empty it: neither adds a sample twice or a broken one.
  std::string lines = ReadFile(journal).value();
  // The journal now holds sample 0, which the record has too, then samples 1 to 3 and a torn line
  // without a newline. Loading must give four samples, 0 to 3.
  ASSERT_TRUE(WriteFileDurably(journal, SampleLine(sample(0)) + "\n" + lines + "{\"time\":\"2024-05-01T1", 0600).ok());
  ProData loaded = Make()->Copy();
  EXPECT_EQ(loaded.samples, state->Copy().samples);

  // A full journal, or any other change, writes the whole record and empties it.
  auto again = Make();
  ASSERT_TRUE(again->WithLocked([&](ProData&) { return again->SaveLocked(); }).ok());
  EXPECT_FALSE(StatPath(journal)->exists);
  // Adds samples 4 to 123, exactly 120, which just fill the journal. Sample 1000 is the first that
  // no longer fits, so it triggers the whole save and the journal file goes away.
  for (int i = 4; i < 4 + int(ProState::kJournalLimit); i++) ASSERT_TRUE(add(*again, i).ok());
  EXPECT_TRUE(StatPath(journal)->exists);
  ASSERT_TRUE(add(*again, 1000).ok());
  EXPECT_FALSE(StatPath(journal)->exists);
  EXPECT_NE(File(), whole);
  ASSERT_TRUE(add(*again, 1001).ok());
  ASSERT_TRUE(again->SavePolicy(server_, DefaultProPolicy()).ok());
  EXPECT_FALSE(StatPath(journal)->exists);
  ProData after = Make()->Copy();
  // Samples 0 to 3, the 120 of the loop, then 1000 and 1001: 126 in all.
  EXPECT_EQ(after.samples.size(), 4 + ProState::kJournalLimit + 2);
  EXPECT_EQ(after.samples.back(), sample(1001));
  // The hub has collected lines from every state made here, so neither the repeated nor the torn
  // journal line gave a warning.
  EXPECT_TRUE(Lines("warn").empty());
}

TEST_F(ProStateTest, NullListsAndMissingMapsAreEmpty) {
  ScopedTimeZone utc("UTC0");
  // Covers null lists, absent maps and absent policy fields at once; the save below writes them
  // out as [], {} and default values.
  PutFile(R"({"policies":{"/s":{"keepBackups":7,"jobs":null}},"profiles":null,"samples":null})");
  auto state = Make();
  ASSERT_TRUE(state->WithLocked([&](ProData&) { return state->SaveLocked(); }).ok());
  EXPECT_EQ(File(), R"({
  "policies": {
    "/s": {
      "backupMinutes": 0,
      "keepBackups": 7,
      "backupDestination": "",
      "maintenance": false,
      "jobs": []
    }
  },
  "profiles": [],
  "samples": [],
  "nextBackup": {},
  "lastJobs": {}
})");
}

TEST_F(ProStateTest, DamagedFileIsKeptAsideAndFreshStateStarts) {
  struct Case {
    const char* name;
    const char* text;
    bool partial;  // readable parts still used, the original stays
  } cases[] = {
      {"not JSON", "{\"policies\": {", false},
      {"not an object", "[]", false},
      {"wrong types", R"({"policies":[],"samples":[{"time":"soon","cpu":1}],"nextBackup":{"/s":"2024-05-01T10:00:00Z"}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps one case's ".damaged" copy from satisfying the check of the
    // next.
    TearDown();
    SetUp();
    PutFile(c.text);
    // The fixture's hub outlives the case and would keep earlier warnings; a local one lets the
    // test demand exactly one line.
    EventHub hub;
    AutomationState tasks(dir_, &hub);
    auto state = std::make_unique<ProState>(dir_, &tasks, &hub);
    state->Load();
    ProData d = state->Copy();
    EXPECT_TRUE(d.policies.empty());
    // Only the partly readable file has a usable nextBackup entry, and it must survive the wrong
    // types around it.
    EXPECT_EQ(d.next_backup.empty(), !c.partial);
    EXPECT_EQ(ReadFile(JoinPath(dir_, "pro-workspace.json.damaged")).value_or(""), c.text);
    // An unusable file is moved away, while a partly readable one is copied and stays in place.
    EXPECT_EQ(StatPath(JoinPath(dir_, ProState::kFile))->exists, c.partial);
    std::vector<std::string> warnings;
    for (const auto& l : hub.History()) warnings.push_back(l.kind + ": " + l.text);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(Contains(warnings[0], "pro-workspace.json.damaged")) << warnings[0];
    if (c.partial) {
      EXPECT_TRUE(StartsWith(warnings[0], "warn: pro-workspace.json has values that could not be read ("))
          << warnings[0];
      // The unreadable time "soon" costs the sample only that field: the sample is kept, with the
      // zero time.
      EXPECT_EQ(d.samples.size(), 1u);
      EXPECT_EQ(d.samples[0].time, kZeroTime);
    } else {
      EXPECT_TRUE(StartsWith(warnings[0], "warn: pro-workspace.json could not be used (")) << warnings[0];
    }
  }
}

TEST_F(ProStateTest, OutOfRangeStoredPolicyFallsBackAndIsNotedOnce) {
  PutFile(R"({"policies":{"/s":{"backupMinutes":1,"keepBackups":0},"/t":{"keepBackups":7}}})");
  auto state = Make();
  ProPolicy p = state->Policy("/s");
  EXPECT_EQ(p.backup_minutes, 0);
  EXPECT_EQ(p.keep_backups, 7);
  // "/t" is within range, so the note names only "/s", with both of its corrections in a single
  // line.
  EXPECT_EQ(Lines("panel"),
            std::vector<std::string>{"Stored operations policies out of range, defaults used: "
                                     "/s: backupMinutes 1 (now 0), keepBackups 0 (now 7)"});
  EXPECT_EQ(tasks_->History()->size(), 1u);
}

TEST_F(ProStateTest, SavePolicySchedulesTheNextBackup) {
  auto state = Make();
  EXPECT_EQ(state->Policy(server_), DefaultProPolicy());
  ProPolicy p = DefaultProPolicy();
  p.backup_minutes = 60;
  ASSERT_TRUE(state->SavePolicy(server_, p).ok());
  EXPECT_EQ(state->Policy(server_), p);
  // The clock stands at 09:00, so an interval of 60 minutes gives 10:00.
  EXPECT_EQ(state->LoadWorkspace(server_).next_backup, now_ + minutes(60));
  EXPECT_EQ(Lines("panel"), std::vector<std::string>{"Pro backup and task policy saved"});

  p.backup_minutes = 0;
  ASSERT_TRUE(state->SavePolicy(server_, p).ok());
  // Interval 0 means no scheduled backup, and the earlier 10:00 must not linger.
  EXPECT_EQ(state->LoadWorkspace(server_).next_backup, kZeroTime);
  EXPECT_EQ(Make()->Copy(), state->Copy());

  // The refused policy must not replace the stored one, which still keeps 7.
  p.keep_backups = 0;
  Status bad = state->SavePolicy(server_, p);
  EXPECT_EQ(bad.code(), Code::kInvalid);
  EXPECT_EQ(bad.message(), "keep 1–365 scheduled backups");
  EXPECT_EQ(state->Policy(server_).keep_backups, 7);
}

TEST_F(ProStateTest, FailedSavePutsBackExactlyThePreviousState) {
  auto state = Make();
  ProPolicy first = DefaultProPolicy();
  first.backup_minutes = 30;
  ASSERT_TRUE(state->SavePolicy("/srv/kept", first).ok());
  ProData before = state->Copy();
  std::string file_before = File();

  // A folder under the temporary file's name makes the durable write fail while the record itself
  // stays readable.
  ASSERT_TRUE(MakeDirs(JoinPath(dir_, "pro-workspace.json.tmp")).ok());
  ProPolicy next = DefaultProPolicy();
  next.backup_minutes = 120;
  // With the clock moved, a wrongly kept new schedule would read 11:05 instead of the 09:30 set by
  // the first save.
  now_ += minutes(5);
  // The first folder has a policy to put back; the second has none, so its new keys must vanish
  // instead of staying with default values.
  for (const char* dir : {"/srv/kept", "/srv/new"}) {
    Status st = state->SavePolicy(dir, next);
    EXPECT_EQ(st.code(), Code::kInternal) << dir;
    EXPECT_TRUE(Contains(st.message(), "pro-workspace.json.tmp")) << st.message();
    EXPECT_EQ(state->Copy(), before) << dir;  // no new key, the old schedule
  }
  EXPECT_EQ(File(), file_before);
  EXPECT_EQ(Lines("panel").size(), 1u);  // only the first save was noted
}

TEST_F(ProStateTest, WorkspaceAnswer) {
  ScopedTimeZone utc("UTC0");
  // Made in reverse name order, while the answer below lists "world" first.
  for (const char* world : {"world_nether", "world"}) {
    ASSERT_TRUE(MakeDirs(JoinPath(server_, world)).ok());
    ASSERT_TRUE(WriteFileDurably(JoinPath(JoinPath(server_, world), "level.dat"), "x").ok());
  }
  // Neither may count as a world: a folder without level.dat, and a level.dat lying directly in
  // the server folder.
  ASSERT_TRUE(MakeDirs(JoinPath(server_, "plugins")).ok());
  ASSERT_TRUE(WriteFileDurably(JoinPath(server_, "level.dat"), "not a folder").ok());

  auto state = Make();
  // Empty history, profiles and samples are null here, unlike the [] of the saved file. Backups
  // are [] because the listing worked, and worlds report 0 bytes although each holds a file.
  EXPECT_EQ(ToJson(state->LoadWorkspace(server_)),
            "{\"backupError\":\"\",\"backups\":[],\"history\":null,"
            "\"nextBackup\":\"0001-01-01T00:00:00Z\","
            "\"policy\":{\"backupMinutes\":0,\"keepBackups\":7,\"backupDestination\":\"\","
            "\"maintenance\":false,\"jobs\":[]},\"profiles\":null,\"samples\":null,"
            "\"serverDir\":\"" + server_ + "\",\"worlds\":[{\"name\":\"world\",\"bytes\":0,\"files\":0},"
            "{\"name\":\"world_nether\",\"bytes\":0,\"files\":0}]}");

  // A backup folder that cannot be listed still gives an answer.
  ProPolicy p = DefaultProPolicy();
  p.backup_destination = JoinPath(dir_, "dest");
  ASSERT_TRUE(state->SavePolicy(server_, p).ok());
  ASSERT_TRUE(MakeDirs(p.backup_destination).ok());
  // A plain file where the backup folder belongs makes the listing fail; its parent has to exist
  // first for this write to work.
  ASSERT_TRUE(WriteFileDurably(state->BackupDir(p, server_), "a file").ok());
  Workspace ws = state->LoadWorkspace(server_);
  // No list at all, written as null, is how the answer tells a failed listing from an empty one.
  EXPECT_FALSE(ws.backups);
  EXPECT_FALSE(ws.backup_error.empty());
  std::string json = ToJson(ws);
  EXPECT_TRUE(StartsWith(json, "{\"backupError\":\"") && Contains(json, "\"backups\":null,"));
  EXPECT_TRUE(Contains(json, "\"history\":[\"2024-05-01T09:00:00Z · Pro backup and task policy saved\"]"))
      << json;
}

}  // namespace
}  // namespace cobbleden
