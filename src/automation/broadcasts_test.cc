/*
 * Pins down the validation limits, the exact console line, and the sending and storage behaviour
 * of the broadcast state. The first tests call the free functions directly. The fixture then runs
 * a real state on a temporary folder, with a sink that records commands and notes and a steady
 * clock that moves only when a test advances it. The steps within a test build on one another, so
 * changing one time jump shifts the expectations after it.
 */
#include "automation/broadcasts.h"

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/test_time_zone.h"
#include "events/event_hub.h"
#include "platform/file_io.h"

namespace cobbleden {
namespace {

using namespace std::chrono_literals;

// Returns a button that passes validation as it stands, so a test that alters one field knows
// which rule is being tried. With minutes left at 0 the scheduler ignores it.
BroadcastTemplate Button(std::string id, int minutes = 0) {
  BroadcastTemplate t;
  t.id = std::move(id);
  t.label = "Welcome";
  t.message = "Welcome to {server}!";
  t.color = "green";
  t.minutes = minutes;
  return t;
}

TEST(ValidateBroadcasts, FirstBrokenRuleWins) {
  std::vector<BroadcastTemplate> forty;
  for (int i = 0; i < 40; i++) forty.push_back(Button("b" + std::to_string(i)));
  EXPECT_TRUE(ValidateBroadcasts(forty).ok());
  // The 41st button is valid in itself, so the count is the one rule broken.
  forty.push_back(Button("extra"));
  EXPECT_EQ(ValidateBroadcasts(forty).message(), "up to 40 broadcast buttons are supported");

  // Each change is applied to the second of two buttons. The first has the ID "first", which is
  // why setting that same ID tests for duplicates.
  struct Case {
    std::function<void(BroadcastTemplate&)> change;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {[](auto& t) { t.id = std::string(80, 'a'); }, nullptr},
      {[](auto& t) { t.id = std::string(81, 'a'); }, "broadcast IDs must be unique and valid"},
      {[](auto& t) { t.id = "a b"; }, "broadcast IDs must be unique and valid"},
      {[](auto& t) { t.id = "first"; }, "broadcast IDs must be unique and valid"},
      {[](auto& t) { t.label = "   "; }, "broadcast labels must be 1–100 bytes"},
      {[](auto& t) { t.label = std::string(100, 'x'); }, nullptr},
      {[](auto& t) { t.label = std::string(101, 'x'); }, "broadcast labels must be 1–100 bytes"},
      {[](auto& t) { t.message = "line one\nline two"; }, nullptr},
      {[](auto& t) { t.message = std::string(2001, 'x'); }, "broadcast messages must be 1–2000 bytes"},
      {[](auto& t) { t.color = "blue"; }, "choose a supported broadcast color"},
      {[](auto& t) { t.color = "light_purple"; }, nullptr},
      {[](auto& t) { t.minutes = 43200; }, nullptr},
      {[](auto& t) { t.minutes = 43201; }, "announcement interval must be 0–43200 minutes"},
      {[](auto& t) { t.minutes = -1; }, "announcement interval must be 0–43200 minutes"},
  };
  for (const Case& c : cases) {
    BroadcastTemplate t = Button("second");
    c.change(t);
    Status st = ValidateBroadcasts({Button("first"), t});
    if (c.error) {
      EXPECT_EQ(st.code(), Code::kInvalid) << c.error;
      EXPECT_EQ(st.message(), c.error);
    } else {
      EXPECT_TRUE(st.ok()) << st.message();
    }
  }
}

// Covers the C0 range, DEL and the three multi-byte line separators, each placed after an ordinary
// letter so that the scan has to go past the first byte.
TEST(ValidateBroadcasts, LabelsRefuseConsoleControls) {
  for (const char* bad : {"a\nb", "a\rb", "a\tb", "a\x1b[31m", "a\x7f", "a\xc2\x85", "a\xe2\x80\xa8",
                          "a\xe2\x80\xa9"}) {
    BroadcastTemplate t = Button("x");
    t.label = bad;
    EXPECT_EQ(ValidateBroadcasts({t}).message(),
              "broadcast labels must not contain control characters or line breaks")
        << bad;
  }
  BroadcastTemplate ok = Button("x");
  ok.label = "Café \xe2\x80\xa7 news";  // U+2027 is a printable neighbour
  EXPECT_TRUE(ValidateBroadcasts({ok}).ok());
}

// The server name itself contains {time}, which must come out unchanged, while the message's own
// {time} becomes 07:05 with the 59 seconds cut off. The fixed zone is needed because the time is
// formatted as local time.
TEST(BroadcastCommand, EscapedJsonInKeyOrderWithPlaceholdersOnce) {
  ScopedTimeZone utc("UTC0");
  const WallTime at = *ParseRFC3339("2024-05-01T07:05:59Z");
  BroadcastTemplate t = Button("x");
  t.bold = true;
  t.color = "gold";
  t.message = "<b>\"Hi\"</b> & {server} at {time}\n\x7f\xc2\x85\xe2\x80\xa8";
  EXPECT_EQ(BroadcastCommand("{time} Land", at, t),
            "tellraw @a {\"bold\":true,\"color\":\"gold\",\"text\":\"\\u003cb\\u003e\\\"Hi\\\"\\u003c/b\\u003e "
            "\\u0026 {time} Land at 07:05\\n\\u007f\\u0085\\u2028\"}");
}

// The sink lambdas capture the fixture, so switching console_up_ in the middle of a test changes
// what the next send meets.
class BroadcastStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = *MakeTempDir("broadcasts-");
    state_ = Make();
    sink_.command = [this](const std::string& c) {
      if (!console_up_) return ConflictError("server is not running");
      sent_.push_back(c);
      return Status::Ok();
    };
    sink_.note = [this](std::string_view l) { notes_.emplace_back(l); };
  }
  void TearDown() override { RemoveAll(dir_).IgnoreError(); }
  std::unique_ptr<BroadcastState> Make() {
    // Each call gives a new state on the same folder and hub, which lets a test imitate a restart.
    // The wall clock is the real one; no button in these tests uses {time}.
    return std::make_unique<BroadcastState>(dir_, &hub_, Now, [this] { return steady_; });
  }

  std::string dir_;
  // Declared before state_, so it is destroyed after it; the state keeps a plain pointer to the
  // hub.
  EventHub hub_;
  SteadyTime steady_ = SteadyTime{} + 1000h;
  std::unique_ptr<BroadcastState> state_;
  BroadcastSink sink_;
  bool console_up_ = true;
  std::vector<std::string> sent_, notes_;
};

TEST_F(BroadcastStateTest, HandSendGuardAndPreview) {
  ASSERT_TRUE(state_->Save("/srv", {Button("hello")}).ok());
  Result<BroadcastState::Preview> p = state_->Prepare("/srv", "Lobby", "hello");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->label, "Welcome");
  EXPECT_EQ(p->command, R"(tellraw @a {"bold":false,"color":"green","text":"Welcome to Lobby!"})");
  EXPECT_TRUE(sent_.empty());  // a preview sends nothing
  EXPECT_EQ(state_->Prepare("/other", "Lobby", "hello").status().code(), Code::kNotFound);

  EXPECT_TRUE(state_->Send("/srv", "Lobby", "hello", sink_).ok());
  steady_ += 4900ms;
  Status again = state_->Send("/srv", "Lobby", "hello", sink_);
  EXPECT_EQ(again.code(), Code::kTooManyRequests);
  EXPECT_EQ(again.message(), "wait five seconds before sending this broadcast again");
  // Exactly 5 seconds after the first send. The refused attempt at 4.9 seconds did not stamp the
  // button, or this one would be refused too.
  steady_ += 100ms;
  EXPECT_TRUE(state_->Send("/srv", "Lobby", "hello", sink_).ok());
  EXPECT_EQ(sent_.size(), 2u);
  EXPECT_EQ(notes_, (std::vector<std::string>{"Broadcast sent: Welcome", "Broadcast sent: Welcome"}));

  console_up_ = false;
  // Moves past the repeat guard; otherwise Send would answer kTooManyRequests before reaching the
  // console.
  steady_ += 10s;
  Status stopped = state_->Send("/srv", "Lobby", "hello", sink_);
  EXPECT_EQ(stopped.code(), Code::kConflict);
  EXPECT_EQ(stopped.message(), "server is not running");
}

TEST_F(BroadcastStateTest, SchedulerFirstSendsOneIntervalAfterSchedulingAndPausesAfresh) {
  ASSERT_TRUE(state_->Save("/srv", {Button("every10", 10), Button("manual")}).ok());
  auto tick = [&](bool can_send = true) { state_->Tick("/srv", "Lobby", can_send, sink_); };
  tick();  // schedules
  steady_ += 9min + 59s;
  tick();
  EXPECT_TRUE(sent_.empty());
  // The first tick set the due time to 10 minutes. At 9:59 nothing goes out, and at 10:00 it does,
  // since a tick at the due time itself counts.
  steady_ += 1s;
  tick();
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(notes_.back(), "Scheduled broadcast sent: Welcome");

  // A pause drops the schedule: the next send is a full interval after resuming.
  tick(false);
  steady_ += 30min;
  tick();
  steady_ += 9min;
  tick();
  EXPECT_EQ(sent_.size(), 1u);
  // Sent by hand just before it falls due: this period's automatic send is skipped.
  steady_ += 58s;
  ASSERT_TRUE(state_->Send("/srv", "Lobby", "every10", sink_).ok());
  steady_ += 2s;
  tick();
  EXPECT_EQ(sent_.size(), 2u);
  steady_ += 10min;
  console_up_ = false;
  tick();
  EXPECT_EQ(notes_.back(), "Scheduled broadcast failed: Welcome");

  // Saving restarts the schedules of that folder only.
  console_up_ = true;
  ASSERT_TRUE(state_->Save("/srv", {Button("every10", 10)}).ok());
  // The failed send had moved the due time to exactly this moment, so without the restart by Save
  // this tick would send a third command.
  steady_ += 10min;
  tick();
  EXPECT_EQ(sent_.size(), 2u);
}

TEST_F(BroadcastStateTest, FileRoundTripAndInvalidFolderLeftOutWithCopyKept) {
  ASSERT_TRUE(state_->Save("/b", {Button("x")}).ok());
  ASSERT_TRUE(state_->Save("/a", {Button("y", 5)}).ok());
  const std::string path = JoinPath(dir_, BroadcastState::kFile);
  std::string text = *ReadFile(path);
  // "/b" was saved first, so the order in the file comes from the sorted map and not from the
  // order of saving.
  EXPECT_LT(text.find("\"/a\""), text.find("\"/b\""));  // folders in byte order
  EXPECT_NE(text.find("\n  \"/a\": [\n"), std::string::npos);
  if (platform::kPermissionBits) { EXPECT_EQ(StatPath(path)->mode & 0777, 0600u); }

  // Hand-edited into breaking the rules: that folder is left out at the next start.
  text.replace(text.find("\"green\"", text.find("\"/b\"")), 7, "\"blue\"");
  ASSERT_TRUE(WriteFileDurably(path, text, 0600).ok());
  // The new state shares hub_, which is why its warning can be found in the history below.
  auto reloaded = Make();
  reloaded->Load();
  EXPECT_EQ(reloaded->List("/a").size(), 1u);
  EXPECT_TRUE(reloaded->List("/b").empty());
  EXPECT_TRUE(StatPath(path + ".damaged")->exists);
  bool warned = false;
  for (const auto& l : hub_.History()) warned |= l.kind == "warn" && l.text.find("/b") != std::string::npos;
  EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace cobbleden
