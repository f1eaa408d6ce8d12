/*
 * Exercises the automation state against a real temporary folder, with an event hub to capture
 * console lines and a wall clock the tests move by hand. Most tests build a state with Make, call
 * Load, act on it, and then compare memory, the files and the published lines. Restarts of the
 * panel are imitated by building a second state over the same folder. Write failures are provoked
 * by putting a directory where the temporary file would go.
 */
#include "automation/automation_state.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/strings.h"
#include "base/test_time_zone.h"
#include "events/event_hub.h"

namespace cobbleden {
namespace {

using std::chrono::minutes;

WallTime At(const char* rfc3339) { return *ParseRFC3339(rfc3339); }

class AutomationStateTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = *MakeTempDir("automation-"); }
  void TearDown() override { RemoveAll(dir_).IgnoreError(); }

  // Captures the fixture, so a later change to now_ is seen by states already built. The steady
  // clock is left at its default, which is why these tests check the wall time NextRestart and not
  // RestartDue.
  std::unique_ptr<AutomationState> Make() {
    return std::make_unique<AutomationState>(dir_, &hub_, [this] { return now_; });
  }
  void Put(const char* name, std::string_view text) {
    ASSERT_TRUE(WriteFileDurably(JoinPath(dir_, name), text, 0600).ok());
  }
  std::string Read(const char* name) { return ReadFile(JoinPath(dir_, name)).value_or("<none>"); }
  bool Exists(const std::string& name) { return StatPath(JoinPath(dir_, name))->exists; }
  std::vector<ConsoleLine> Lines(const char* kind) {
    std::vector<ConsoleLine> out;
    for (const auto& l : hub_.History()) {
      if (l.kind == kind) out.push_back(l);
    }
    return out;
  }

  std::string dir_;
  EventHub hub_;
  // The fraction of a second is deliberate: history stamps must drop it, while the restart time
  // must keep it.
  WallTime now_ = At("2024-05-01T09:00:00.75Z");
};

TEST(TaskLine, LocalTimeToTheSecondWithOffset) {
  WallTime t = At("2024-05-01T09:00:00.75Z");
  {
    // POSIX zone strings count hours west of Greenwich as positive, so "XXX-1" is one hour ahead
    // of UTC and 09:00 becomes 10:00+01:00.
    ScopedTimeZone tz("XXX-1");
    EXPECT_EQ(TaskLine(t, "Scheduled restart completed"),
              "2024-05-01T10:00:00+01:00 · Scheduled restart completed");
  }
  ScopedTimeZone utc("UTC0");
  EXPECT_EQ(TaskLine(t, "x"), "2024-05-01T09:00:00Z · x");
}

TEST(AutomationSettingsRange, OnlyZeroOrFifteenToOneWeek) {
  for (int ok : {0, 15, 10080}) {
    EXPECT_TRUE(ValidateAutomationSettings({false, ok, {}}).ok()) << ok;
  }
  // Covers the values just outside each end of the range, 14 and 10081, and the values around
  // zero, which is accepted only as itself.
  for (int bad : {-1, 1, 14, 10081}) {
    Status st = ValidateAutomationSettings({false, bad, {}});
    EXPECT_EQ(st.code(), Code::kInvalid) << bad;
    EXPECT_EQ(st.message(), "restart interval must be 15–10080 minutes, or zero");
  }
}

TEST_F(AutomationStateTest, HistoryKeepsNewestHundredInMemoryAndFile) {
  ScopedTimeZone utc("UTC0");
  auto state = Make();
  state->Load();
  // One note more than the limit of 100, so exactly "task 1" must fall out, from memory and from
  // the file alike.
  for (int i = 1; i <= 101; i++) state->NoteTask(StrFormat("task %d", i));
  auto history = state->History();
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 100u);
  EXPECT_EQ(history->front(), "2024-05-01T09:00:00Z · task 2");
  EXPECT_EQ(history->back(), "2024-05-01T09:00:00Z · task 101");

  std::string file = Read(AutomationState::kHistoryFile);
  EXPECT_TRUE(StartsWith(file, "[\"2024-05-01T09:00:00Z · task 2\",\"")) << file.substr(0, 60);
  EXPECT_TRUE(EndsWith(file, "\"2024-05-01T09:00:00Z · task 101\"]"));
  EXPECT_EQ(StatPath(JoinPath(dir_, AutomationState::kHistoryFile))->mode, 0600u);

  // A second state over the same folder proves that the saved file alone restores the same lines
  // in the same order.
  auto reloaded = Make();
  reloaded->Load();
  EXPECT_EQ(reloaded->History(), history);
}

TEST_F(AutomationStateTest, NoteReachesConsoleWithoutTimeStamp) {
  auto state = Make();
  state->Load();
  state->NoteTask("Player action: unban Steve_01");
  auto panel = Lines("panel");
  ASSERT_EQ(panel.size(), 1u);
  EXPECT_EQ(panel[0].text, "Player action: unban Steve_01");
}

TEST_F(AutomationStateTest, HistoryWriteFailureLosesNothingInMemory) {
  auto state = Make();
  state->Load();
  // A directory with the temporary file's name makes each save fail, even when the tests run as
  // root, where permission bits would not stop the write.
  ASSERT_TRUE(MakeDirs(JoinPath(dir_, "task-history.json.tmp")).ok());
  state->NoteTask("one");
  state->NoteTask("two");
  EXPECT_EQ(state->History()->size(), 2u);
  EXPECT_FALSE(Exists(AutomationState::kHistoryFile));
}

// Each row gives the stored settings text and everything Load should leave behind: settings,
// schedule, history note, warning and files. Two outcomes are easily confused. Unusable JSON is
// moved aside and the original disappears, while a single value of the wrong type leaves the
// original in place beside a copy. An interval out of range is neither: it yields a note and no
// copy.
TEST_F(AutomationStateTest, LoadCases) {
  struct Case {
    const char* name;
    const char* settings;  // nullptr: no file
    AutomationSettings want;
    bool restart_scheduled;
    const char* note;     // history line text expected, "" for none
    const char* aside;    // file expected beside it, "" for none
    bool keeps_original;  // the file itself stays
  } cases[] = {
      {"missing", nullptr, {}, false, "", "", false},
      {"malformed", "{\"autoUpdate\": tru", {}, false, "", "automation.json.damaged", false},
      {"not an object", "[1,2]", {}, false, "", "automation.json.damaged", false},
      {"no exclusions", "{\"autoUpdate\":true,\"restartMinutes\":60}", {true, 60, {}}, true, "",
       "", true},
      {"below the range", "{\"restartMinutes\":5,\"excluded\":{\"p\":true}}",
       {false, 0, {{"p", true}}}, false,
       "Stored automation settings out of range, defaults used: restartMinutes 5 (now 0)", "",
       true},
      {"above the range", "{\"restartMinutes\":10081}", {}, false,
       "Stored automation settings out of range, defaults used: restartMinutes 10081 (now 0)", "",
       true},
      {"a value of the wrong type", "{\"autoUpdate\":\"yes\",\"restartMinutes\":15}",
       {false, 15, {}}, true, "", "automation.json.damaged", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case an empty folder of its own, so a damaged copy from one row cannot satisfy or
    // disturb the next.
    TearDown();
    SetUp();
    // A local hub, because the fixture's would carry lines over from earlier rows.
    EventHub hub;
    if (c.settings) Put(AutomationState::kSettingsFile, c.settings);
    AutomationState state(dir_, &hub, [this] { return now_; });
    state.Load();
    AutomationSnapshot snap = state.Snapshot();
    EXPECT_EQ(snap.settings, c.want);
    // For the row with 60 minutes this expects 10:00:00.75; rows whose interval ends up as 0
    // expect the zero time.
    EXPECT_EQ(snap.next, c.restart_scheduled ? now_ + minutes(c.want.restart_minutes) : kZeroTime);
    std::vector<std::string> notes;
    std::vector<std::string> warnings;
    // Anything that is not a "panel" line counts as a warning, so an unexpected kind of line fails
    // the row too.
    for (const auto& l : hub.History()) (l.kind == "panel" ? notes : warnings).push_back(l.text);
    EXPECT_EQ(notes, *c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{});
    if (*c.aside) {
      EXPECT_TRUE(Exists(c.aside));
      EXPECT_EQ(Read(c.aside), c.settings);
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_TRUE(Contains(warnings[0], c.aside)) << warnings[0];
    } else {
      EXPECT_TRUE(warnings.empty());
    }
    EXPECT_EQ(Exists(AutomationState::kSettingsFile), c.keeps_original);
  }
}

TEST_F(AutomationStateTest, DamagedHistoryIsKeptAsideAndStartsFresh) {
  Put(AutomationState::kHistoryFile, "[\"a\",");
  // The plain name is already taken, so the new damage must go to a numbered name and the older
  // copy must survive unchanged.
  Put("task-history.json.damaged", "older damage");
  auto state = Make();
  state->Load();
  // The history is absent, not an empty list: damage leaves the state as if no file had been
  // there.
  EXPECT_FALSE(state->History());
  EXPECT_EQ(Read("task-history.json.damaged"), "older damage");
  EXPECT_EQ(Read("task-history.json.2.damaged"), "[\"a\",");
  auto warnings = Lines("warn");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].text,
            "task-history.json could not be used (not valid JSON: unexpected EOF); it was kept as "
            "task-history.json.2.damaged and a fresh state was started");
}

TEST_F(AutomationStateTest, SettingsFileRoundTripAndFailedSave) {
  auto state = Make();
  state->Load();
  Status bad = state->PutSettings({false, 14, {}});
  EXPECT_EQ(bad.code(), Code::kInvalid);
  // The range check comes before the write, so a refused change must not even create the file.
  EXPECT_FALSE(Exists(AutomationState::kSettingsFile));

  // The keys are given out of order on purpose; the map sorts them, so the file below lists "a"
  // before "b".
  AutomationSettings s{true, 15, {{"b", false}, {"a", true}}};
  ASSERT_TRUE(state->PutSettings(s).ok());
  EXPECT_EQ(Read(AutomationState::kSettingsFile),
            "{\n  \"autoUpdate\": true,\n  \"restartMinutes\": 15,\n  \"excluded\": {\n"
            "    \"a\": true,\n    \"b\": false\n  }\n}");
  EXPECT_EQ(StatPath(JoinPath(dir_, AutomationState::kSettingsFile))->mode, 0600u);
  EXPECT_EQ(state->NextRestart(), now_ + minutes(15));

  // Blocks the next save. The change to 0 would cancel the restart, so the unchanged settings and
  // restart time below show that nothing was applied halfway.
  ASSERT_TRUE(MakeDirs(JoinPath(dir_, "automation.json.tmp")).ok());
  Status failed = state->PutSettings({false, 0, {}});
  EXPECT_EQ(failed.code(), Code::kInternal);
  EXPECT_TRUE(Contains(failed.message(), "automation.json.tmp")) << failed.message();
  EXPECT_EQ(state->settings(), s);
  EXPECT_EQ(state->NextRestart(), now_ + minutes(15));

  // The restart time is not stored, so a reload counts the full interval from its own start: 09:03
  // plus 15 minutes gives 09:18, not the earlier 09:15.
  now_ += minutes(3);
  auto reloaded = Make();
  reloaded->Load();
  EXPECT_EQ(reloaded->settings(), s);
  EXPECT_EQ(reloaded->NextRestart(), now_ + minutes(15));
}

TEST_F(AutomationStateTest, AnswerCarriesNullsBeforeFirstCheckAndHistory) {
  auto state = Make();
  state->Load();
  EXPECT_EQ(ToJson(state->Snapshot()),
            "{\"settings\":{\"autoUpdate\":false,\"restartMinutes\":0,\"excluded\":{}},"
            "\"nextRestart\":\"0001-01-01T00:00:00Z\",\"updates\":null,\"history\":null}");
  // The row has an empty latest release and an error, so the JSON must show "latest" as an empty
  // string and include the "error" key, which is left out when empty.
  state->StoreUpdates({{"P1", "Essentials", "1.0", "", false, "not found"}}, now_, "/srv/a");
  std::string json = ToJson(state->Snapshot());
  EXPECT_TRUE(Contains(json,
                       "\"updates\":[{\"project\":\"P1\",\"title\":\"Essentials\",\"current\":"
                       "\"1.0\",\"latest\":\"\",\"available\":false,\"error\":\"not found\"}]"))
      << json;
  EXPECT_EQ(state->Snapshot().last_check, now_);
}

TEST_F(AutomationStateTest, UpdateListBelongsToItsServerFolder) {
  auto state = Make();
  state->Load();
  state->StoreUpdates({{"P1", "Essentials", "1.0", "2.0", true, "", "v1"}}, now_, "/srv/a");
  ASSERT_TRUE(state->UpdatesFor("/srv/a"));
  EXPECT_EQ(state->UpdatesFor("/srv/a")->size(), 1u);
  // Another folder: the list is dropped, and the next check is due at once.
  EXPECT_FALSE(state->UpdatesFor("/srv/b"));
  EXPECT_FALSE(state->Snapshot().updates);
  EXPECT_EQ(state->Snapshot().last_check, kZeroTime);
  // Asking for the first folder again does not bring its list back: the lookup for the other
  // folder erased it for good.
  EXPECT_FALSE(state->UpdatesFor("/srv/a"));
}

}  // namespace
}  // namespace cobbleden
