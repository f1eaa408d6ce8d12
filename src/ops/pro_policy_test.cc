/*
 * Checks the policy functions against literal inputs and exact texts, so changing a message breaks
 * a test here. Validation and clamping run in a fixture with a real folder tree and real symbolic
 * links, because both judge a destination against what is on disk. The other tests need no files:
 * the JSON form, the folder name derived from a server folder, and the companion gate are computed
 * from their arguments. Validation is one table in which each row edits a fresh default policy and
 * names the text expected back.
 */
#include "ops/pro_policy.h"

#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/strings.h"

namespace cobbleden {
namespace {

// Expected both as a whole message by the validation table and inside a longer phrase by the clamp
// test.
constexpr const char* kLifecycle =
    "use the restart scheduler for lifecycle commands; reload is not supported";
constexpr const char* kBadCommand = "invalid task interval or command";

// Jobs come out enabled, because clamping passes over disabled ones; a test that needs a disabled
// job clears the flag afterwards.
ProJob Job(std::string id, std::string command, int minutes = 5) {
  return ProJob{std::move(id), std::move(command), minutes, true};
}

// Each test gets its own temporary tree, with the server folder one level below the root. That
// leaves room beside it for a sibling folder and for links that lie outside the server folder but
// lead into it.
class ProPolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = *MakeTempDir("policy-");
    server_ = JoinPath(root_, "server");
    // Creating "world" creates the server folder as its parent, and gives the first link an
    // existing target.
    ASSERT_TRUE(MakeDirs(JoinPath(server_, "world")).ok());
    ASSERT_TRUE(MakeDirs(JoinPath(root_, "sibling")).ok());
    ASSERT_EQ(symlink(JoinPath(server_, "world").c_str(), JoinPath(root_, "link").c_str()), 0);
    // symlink() does not look at its target, so this succeeds although "later" is never created.
    // It covers a destination that would land inside the server folder only once somebody creates
    // the target.
    ASSERT_EQ(symlink(JoinPath(server_, "later").c_str(), JoinPath(root_, "dangling").c_str()), 0);
  }
  void TearDown() override { RemoveAll(root_).IgnoreError(); }

  std::string root_, server_;
};

TEST(ProPolicy, DefaultAndJsonForm) {
  EXPECT_EQ(ToJson(DefaultProPolicy()),
            "{\"backupMinutes\":0,\"keepBackups\":7,\"backupDestination\":\"\","
            "\"maintenance\":false,\"jobs\":[]}");
  // A null job list must decode like an absent one, not as a type error.
  auto p = DecodeProPolicy(*ParseJson("{\"backupMinutes\":60,\"jobs\":null}"));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->keep_backups, 0);  // a body's absent key is zero, not the default
  EXPECT_EQ(p->backup_minutes, 60);
  // Reading goes on past a wrong type, but decoding a request body must still fail. The string "7"
  // is not converted to a number, and the message names the field and both types.
  auto bad = DecodeProPolicy(*ParseJson("{\"keepBackups\":\"7\"}"));
  EXPECT_EQ(bad.status().code(), Code::kInvalid);
  EXPECT_EQ(bad.status().message(),
            "json: cannot unmarshal string into field proPolicy.keepBackups of type int");
  // The counterpart of the default form above: "backupMode" appears, as the last key, only because
  // it is set.
  auto paused = DecodeProPolicy(*ParseJson("{\"keepBackups\":3,\"backupMode\":\"pause-saving\"}"));
  ASSERT_TRUE(paused.ok());
  EXPECT_TRUE(PausesSaving(*paused));
  EXPECT_EQ(ToJson(*paused),
            "{\"backupMinutes\":0,\"keepBackups\":3,\"backupDestination\":\"\","
            "\"maintenance\":false,\"jobs\":[],\"backupMode\":\"pause-saving\"}");
  auto jobs = DecodeProPolicy(
      *ParseJson("{\"jobs\":[{\"id\":\"a\",\"command\":\"say hi\",\"minutes\":5,\"enabled\":true}]}"));
  ASSERT_TRUE(jobs.ok());
  // The comparison covers every field, so the body's 5 minutes and true have to match what Job()
  // fills in by default.
  EXPECT_EQ(jobs->jobs, std::vector<ProJob>{Job("a", "say hi")});
}

TEST_F(ProPolicyTest, ValidationInOrderWithItsTexts) {
  using Edit = std::function<void(ProPolicy&)>;
  // The job has a valid ID and interval, so only the command can make the row fail. The text is
  // captured by value because the returned function runs after this lambda's parameter is gone.
  auto command = [](std::string c) { return Edit([c](ProPolicy& p) { p.jobs = {Job("a", c)}; }); };
  auto dest = [](std::string d) { return Edit([d](ProPolicy& p) { p.backup_destination = d; }); };
  // A row breaks one rule, or sits exactly on its limit. "interval before keep" breaks two at once
  // to pin the order: with interval 1 and keep 0, the interval text must win.
  struct Case {
    const char* name;
    Edit edit;
    // The length rows count "say " as 4 bytes: 1020 more make 1024, which passes, and 1021 make
    // 1025, which fails. The NUL row gives its length, 7, because a plain literal would end at the
    // NUL and test only "say a". "reloadx" and "say stop" show that a lifecycle word counts only
    // as the whole first word.
    std::string want;  // "" for valid
  } cases[] = {
      {"default", [](ProPolicy&) {}, ""},
      {"interval 14", [](ProPolicy& p) { p.backup_minutes = 14; }, "backup interval must be 15–43200 minutes or zero"},
      {"interval 43201", [](ProPolicy& p) { p.backup_minutes = 43201; }, "backup interval must be 15–43200 minutes or zero"},
      {"interval 15", [](ProPolicy& p) { p.backup_minutes = 15; }, ""},
      {"interval 43200", [](ProPolicy& p) { p.backup_minutes = 43200; }, ""},
      {"keep 0 without interval", [](ProPolicy& p) { p.keep_backups = 0; }, "keep 1–365 scheduled backups"},
      {"keep 366", [](ProPolicy& p) { p.keep_backups = 366; }, "keep 1–365 scheduled backups"},
      {"interval before keep", [](ProPolicy& p) { p.backup_minutes = 1; p.keep_backups = 0; },
       "backup interval must be 15–43200 minutes or zero"},
      {"relative destination", dest("backups"), "backup destination must be an absolute folder path"},
      {"server folder itself", dest(server_), "backup destination resolves inside the server folder"},
      {"below the server folder", dest(server_ + "/world/backups"), "backup destination must be outside the server folder"},
      {"server folder written unclean", dest(server_ + "/./"), "backup destination resolves inside the server folder"},
      {"parent", dest(root_), ""},
      {"sibling", dest(JoinPath(root_, "sibling")), ""},
      {"name sharing a prefix", dest(server_ + "-backups"), ""},
      {"link into the server folder", dest(JoinPath(root_, "link")), "backup destination resolves inside the server folder"},
      {"new folder under a linked parent", dest(JoinPath(root_, "link/new/backups")),
       "backup destination resolves inside the server folder"},
      {"link whose target does not exist yet", dest(JoinPath(root_, "dangling")),
       "backup destination resolves inside the server folder"},
      {"new folder beside the server folder", dest(JoinPath(root_, "new/backups")), ""},
      {"pause saving", [](ProPolicy& p) { p.backup_mode = "pause-saving"; }, ""},
      {"stop", [](ProPolicy& p) { p.backup_mode = "stop"; }, ""},
      {"unknown backup mode", [](ProPolicy& p) { p.backup_mode = "snapshot"; }, "backup mode must be stop or pause-saving"},
      {"21 jobs", [](ProPolicy& p) { for (int i = 0; i < 21; i++) p.jobs.push_back(Job(StrFormat("j%d", i), "say hi")); },
       "maximum 20 recurring tasks"},
      {"20 jobs", [](ProPolicy& p) { for (int i = 0; i < 20; i++) p.jobs.push_back(Job(StrFormat("j%d", i), "say hi")); }, ""},
      {"empty ID", [](ProPolicy& p) { p.jobs = {Job("", "say hi")}; }, "task IDs must be unique"},
      {"repeated ID", [](ProPolicy& p) { p.jobs = {Job("a", "say hi"), Job("a", "say ho")}; }, "task IDs must be unique"},
      {"ID with slash", [](ProPolicy& p) { p.jobs = {Job("a/b", "say hi")}; }, "task IDs must be unique"},
      {"ID with backslash", [](ProPolicy& p) { p.jobs = {Job("a\\b", "say hi")}; }, "task IDs must be unique"},
      {"ID with line feed", [](ProPolicy& p) { p.jobs = {Job("a\nb", "say hi")}; }, "task IDs must be unique"},
      {"minutes 0", [](ProPolicy& p) { p.jobs = {Job("a", "say hi", 0)}; }, kBadCommand},
      {"minutes 43201", [](ProPolicy& p) { p.jobs = {Job("a", "say hi", 43201)}; }, kBadCommand},
      {"minutes 43200", [](ProPolicy& p) { p.jobs = {Job("a", "say hi", 43200)}; }, ""},
      {"blank command", command("   "), kBadCommand},
      {"1025 bytes", command("say " + std::string(1021, 'x')), kBadCommand},
      {"1024 bytes", command("say " + std::string(1020, 'x')), ""},
      {"line feed", command("say a\nstop"), kBadCommand},
      {"carriage return", command("say a\rstop"), kBadCommand},
      {"tab", command("say\ta"), kBadCommand},
      {"NUL", command(std::string("say a\0b", 7)), kBadCommand},
      {"escape", command("say \x1b[2J"), kBadCommand},
      {"DEL", command("say a\x7f"), kBadCommand},
      {"next line U+0085", command("say a\xc2\x85stop"), kBadCommand},
      {"line separator U+2028", command("say a\xe2\x80\xa8stop"), kBadCommand},
      {"paragraph separator U+2029", command("say a\xe2\x80\xa9stop"), kBadCommand},
      {"other text is fine", command("say caf\xc3\xa9 \xe2\x80\xa6 ok"), ""},
      {"single slash", command("/"), "task command is empty"},
      {"slash and blanks", command("  /  "), "task command is empty"},
      {"/minecraft:stop", command("/minecraft:stop"), kLifecycle},
      {"Restart now", command("Restart now"), kLifecycle},
      {"reload confirm", command("reload confirm"), kLifecycle},
      {"rl", command("rl"), kLifecycle},
      {"bukkit:RL", command("/bukkit:RL"), kLifecycle},
      {"stop after no-break space", command("\xc2\xa0stop"), kLifecycle},
      {"reloadx", command("reloadx"), ""},
      {"say stop", command("say stop"), ""},
      {"leading slash kept out", command("/say hi"), ""},
  };
  for (const auto& c : cases) {
    // Starting again from the valid default keeps one row's edit out of the next.
    ProPolicy p = DefaultProPolicy();
    c.edit(p);
    Status st = ValidateProPolicy(p, server_);
    // An empty text stands for a valid policy. The row name goes into each failure output, since
    // all rows share these few lines.
    if (c.want.empty()) {
      EXPECT_TRUE(st.ok()) << c.name << ": " << st.message();
    } else {
      EXPECT_EQ(st.code(), Code::kInvalid) << c.name;
      EXPECT_EQ(st.message(), c.want) << c.name;
    }
  }
}

TEST_F(ProPolicyTest, ClampStoredPolicyFallsBackToDefaults) {
  // The zero value is deliberate here: it is what reading a stored policy starts from, so a
  // missing "keepBackups" arrives as the 0 set below.
  ProPolicy p;
  p.backup_minutes = 1;
  p.keep_backups = 0;
  p.backup_destination = server_ + "/backups";
  p.jobs = {Job("ok", "say hi"), Job("bad", "say a\nstop"), Job("off", "stop"), Job("life", "rl")};
  // "off" holds a lifecycle command that could not be stored today, but since it is disabled it
  // must yield no phrase.
  p.jobs[2].enabled = false;
  std::vector<std::string> changes = ClampStoredPolicy(&p, server_);
  // Phrases come in field order, then job order, and quote the reason that validation gives for
  // the same value. Four jobs give only two phrases: "ok" is valid and "off" is already disabled.
  EXPECT_EQ(changes, (std::vector<std::string>{
                         "backupMinutes 1 (now 0)",
                         "keepBackups 0 (now 7)",
                         "backupDestination " + server_ +
                             "/backups (now the default folder: backup destination must be "
                             "outside the server folder)",
                         "task \"bad\" disabled (invalid task interval or command)",
                         "task \"life\" disabled (" + std::string(kLifecycle) + ")",
                     }));
  EXPECT_EQ(p.backup_minutes, 0);
  EXPECT_EQ(p.keep_backups, 7);
  EXPECT_EQ(p.backup_destination, "");
  ASSERT_EQ(p.jobs.size(), 4u);  // kept, so the owner can mend them
  EXPECT_TRUE(p.jobs[0].enabled);
  EXPECT_FALSE(p.jobs[1].enabled);
  // Disabling must leave the command untouched, line feed included.
  EXPECT_EQ(p.jobs[1].command, "say a\nstop");
  EXPECT_FALSE(p.jobs[3].enabled);

  // A policy already in range must pass through unchanged and yield no phrases, because Load()
  // turns each phrase into a note for the owner.
  ProPolicy fine = DefaultProPolicy();
  fine.backup_minutes = 60;
  fine.jobs = {Job("a", "say hi")};
  ProPolicy before = fine;
  EXPECT_TRUE(ClampStoredPolicy(&fine, server_).empty());
  EXPECT_EQ(fine, before);
}

TEST(ProDir, OneSubfolderPerServerFolder) {
  ProPolicy p = DefaultProPolicy();
  // SHA-256("abc") begins ba7816bf8f01cfea.
  EXPECT_EQ(ProDir(p, "abc", "/data"), "/data/pro-backups/server-ba7816bf8f01cfea");
  // The trailing slash must not produce a double slash in the joined path, which the prefix check
  // below would catch.
  p.backup_destination = "/mnt/backups/";
  std::string a = ProDir(p, "/srv/a", "/data");
  std::string b = ProDir(p, "/srv/b", "/data");
  // Servers that share a destination must get separate folders, or their backups would mix.
  EXPECT_NE(a, b);
  for (const std::string& dir : {a, b}) {
    EXPECT_TRUE(StartsWith(dir, "/mnt/backups/server-")) << dir;
    std::string hex = dir.substr(std::string("/mnt/backups/server-").size());
    // 8 bytes of the digest at two hex digits each make 16 characters.
    EXPECT_EQ(hex.size(), 16u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
  }
}

// Code and text are both fixed, since callers may show the message as it is.
TEST(RequirePro, RefusesWithoutTheCompanion) {
  EXPECT_TRUE(RequirePro(true).ok());
  Status st = RequirePro(false);
  EXPECT_EQ(st.code(), Code::kForbidden);
  EXPECT_EQ(st.message(), "install the required Pro companion from the setup popup");
}

}  // namespace
}  // namespace cobbleden
