// Deleting a panel-created server and forgetting the current one, through
// the HTTP API. Setup runs against the PaperMC stand-in so that the deleted
// folder is one the panel really created.
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "platform/paths.h"
#include "setup/ownership.h"
#include "support/fake_papermc.h"
#include "support/panel_harness.h"

namespace cobbleden {
namespace {

using testing::HarnessOptions;
using testing::PanelHarness;
using testing::WriteTestFile;

// The blanks around the phrase are deliberate: they must be trimmed before the comparison, while a
// difference in case or an extra character is still refused.
constexpr char kConfirm[] = "{\"confirm\":\"  DELETE MY SERVER \"}";

// Tests call Panel() first, then CreateServer() if they need a server the panel really made, and
// Delete() last. The helpers use panel_ without checking it, so calling one before Panel() would
// dereference a null pointer.
class RemovalTest : public ::testing::Test {
 protected:
  RemovalTest() : paper_(ca_) {}

  PanelHarness& Panel(std::function<void(Config&)> config = nullptr) {
    HarnessOptions options;
    options.settings.paper_api = paper_.BaseUrl();
    options.settings.ca_file = ca_.ca_file();
    options.config = std::move(config);
    panel_ = std::make_unique<PanelHarness>(options);
    return *panel_;
  }

  // A new server created through the API, with a branded panel and a backup
  // (backup_).
  std::string CreateServer() {
    const std::string dir = panel_->scratch().Sub("created");
    Json body{{"mode", "new"}, {"serverDir", dir}, {"acceptEula", true}, {"paperVersion", "1.21.4"}};
    testing::HttpResult r = panel_->Post("/api/setup", body.dump());
    // The helpers that return a value use EXPECT because the ASSERT macros can only return from a
    // void function. A failed setup is therefore recorded and the test goes on.
    EXPECT_EQ(r.status, 200) << r.body;
    // Stands in for world data, so the tests can tell whether the folder's contents survived and
    // the backup has something to hold.
    WriteTestFile(JoinPath(dir, "world/level.dat"), "level");
    backup_ = Backup();
    return dir;
  }

  // A plain backup of the current server folder, through the API.
  std::string Backup() {
    testing::HttpResult r = panel_->Post("/api/backups/create", "{}");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().value("name", "");
  }

  // Sorted, so that tests compare which backups exist and not the order in which the panel lists
  // them.
  std::vector<std::string> Listed() {
    std::vector<std::string> names;
    const Json list = panel_->Get("/api/backups").json();
    for (const Json& b : list["backups"]) names.push_back(b["name"]);
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::HttpResult Delete(const std::string& body = kConfirm) {
    return panel_->Post("/api/server/delete-created", body);
  }

  testing::TestCA ca_;
  testing::FakePaperMC paper_;
  std::unique_ptr<PanelHarness> panel_;
  std::string backup_;
};

TEST_F(RemovalTest, DeletesTheCreatedServerAndBackupsKeepingTheLook) {
  // Values that differ from the defaults, so that a deletion which reset the look would be
  // noticed.
  PanelHarness& panel = Panel([](Config& c) {
    c.panel_name = "Blocky";
    c.accent = "#123456";
    c.emblem_data_url = "data:image/png;base64,AAAA";
  });
  const std::string dir = CreateServer();

  // Wrong case, one extra character, and no confirmation at all. The ownership check after the
  // loop confirms that the folder is still there.
  for (const char* wrong : {R"({"confirm":"delete my server"})", R"({"confirm":"DELETE MY SERVER!"})", "{}"}) {
    testing::HttpResult r = Delete(wrong);
    EXPECT_EQ(r.status, 400) << wrong;
    EXPECT_EQ(r.json()["error"], "confirmation text did not match DELETE MY SERVER");
  }
  EXPECT_EQ(Delete("").json()["error"], "EOF");
  EXPECT_TRUE(IsPanelOwnedServerDir(dir));

  testing::HttpResult r = Delete();
  ASSERT_EQ(r.status, 200) << r.body;
  // With a single backup the message has no number in it. With several it gives the count, as the
  // next test shows.
  EXPECT_EQ(r.body,
            "{\"ok\":true,\"message\":\"Minecraft server files and this server's panel backup were deleted. You "
            "can create a completely fresh server now.\",\"deletedBackups\":[\"" + backup_ + "\"],\"keptBackups\":[]}\n");
  EXPECT_FALSE(StatPath(dir)->exists);
  // The shared backups folder goes too once its last archive is deleted.
  EXPECT_FALSE(StatPath(JoinPath(panel.data_dir(), "backups"))->exists);
  // Everything tied to the server returns to its first-run state, including the default folder,
  // while name, accent and emblem stay.
  Config c = panel.app().config().Get();
  EXPECT_FALSE(c.first_run_done);
  EXPECT_FALSE(c.server_created_by_panel);
  EXPECT_EQ(c.server_dir, DefaultServerDir());
  EXPECT_EQ(c.panel_name, "Blocky");
  EXPECT_EQ(c.accent, "#123456");
  EXPECT_EQ(c.emblem_data_url, "data:image/png;base64,AAAA");
  EXPECT_EQ(panel.app().events().History().back().text,
            "Panel-created Minecraft server files and this server's backups were permanently deleted. The "
            "first-run wizard is ready.");
  EXPECT_EQ(panel.Get("/api/server/delete-created").status, 405);
}

// Every server the panel manages (profiles switch between them) keeps its
// plain backups in the one shared folder. Deleting a created server takes
// only the archives made of it, told by the ownership marker they hold;
// those of other servers, and anything that cannot be shown to be this
// server's, stay.
TEST_F(RemovalTest, DeletingAServerKeepsTheBackupsOfOtherServers) {
  PanelHarness& panel = Panel();
  const std::string created = CreateServer();
  // Points the panel at another server by changing the configuration directly, in place of a
  // profile switch. The ASSERT inside leaves only this lambda, so the test itself would carry on
  // after a failure.
  auto use = [&](const std::string& dir, bool created_by_panel) {
    ASSERT_TRUE(panel.app().config().Update([&](Config& c) {
      c.server_dir = dir;
      c.server_created_by_panel = created_by_panel;
    }).ok());
  };
  // An imported server, and one whose marker was written at another time.
  const std::string imported = panel.scratch().Sub("imported");
  WriteTestFile(JoinPath(imported, "world/level.dat"), "other");
  // Also marked as created by the panel, but with a creation time of its own. This is the case
  // that fails if any marker at all is taken as proof that an archive belongs to the deleted
  // server.
  const std::string other = panel.scratch().Sub("other-created");
  WriteTestFile(JoinPath(other, kOwnershipMarkerName),
                "Cobbleden owned server folder\ncreated=2001-02-03T04:05:06Z\n");
  use(imported, false);
  const std::string of_imported = Backup();
  use(other, true);
  const std::string of_other = Backup();
  WriteTestFile(JoinPath(panel.data_dir(), "backups/unreadable.zip"), "not an archive");
  use(created, true);
  // Made after switching back, so the created server owns the first and the last valid archive
  // with those of other servers in between. Neither age nor position can pick out the right ones.
  const std::string again = Backup();

  testing::HttpResult r = Delete();
  ASSERT_EQ(r.status, 200) << r.body;
  std::vector<std::string> deleted = r.json()["deletedBackups"];
  std::vector<std::string> kept = r.json()["keptBackups"];
  std::sort(deleted.begin(), deleted.end());
  std::sort(kept.begin(), kept.end());
  // Two archives were made of the created server. Three stay: one of the imported server, one of
  // the other created server, and a file that cannot be opened to look for a marker.
  std::vector<std::string> mine{backup_, again}, theirs{of_imported, of_other, "unreadable.zip"};
  std::sort(mine.begin(), mine.end());
  std::sort(theirs.begin(), theirs.end());
  EXPECT_EQ(deleted, mine);
  EXPECT_EQ(kept, theirs);
  EXPECT_EQ(r.json()["message"],
            "Minecraft server files and this server's 2 panel backups were deleted. 3 other panel backups were "
            "kept. You can create a completely fresh server now.");
  EXPECT_FALSE(StatPath(created)->exists);
  // The panel's own list has to agree with the reply, which shows that the kept archives are still
  // on disk, the unreadable one included.
  EXPECT_EQ(Listed(), theirs);
  EXPECT_EQ(ReadTestFile(JoinPath(imported, "world/level.dat")), "other");
}

TEST_F(RemovalTest, ImportedServersAreOnlyForgotten) {
  PanelHarness& panel = Panel();
  const std::string dir = panel.scratch().Sub("imported");
  WriteTestFile(JoinPath(dir, "paper.jar"), "jar");
  ASSERT_EQ(panel.Post("/api/setup", Json{{"mode", "import"}, {"serverDir", dir}}.dump()).status, 200);
  ASSERT_TRUE(WriteOwnershipMarker(dir).ok());  // even a marker does not make it deletable

  testing::HttpResult r = Delete();
  // 403 and not the 500 that unsafe folders get: the configuration does not record the panel as
  // creator, and the marker written above cannot make up for that.
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.json()["error"], "this server folder is protected because the panel did not record creating it");
  EXPECT_EQ(r.json()["hint"],
            "Imported servers and servers created before ownership tracking must be deleted manually. Use Forget "
            "Current Server if you only want to unlink it from the panel.");
  EXPECT_EQ(testing::ReadTestFile(JoinPath(dir, "paper.jar")), "jar");
  // A refused deletion must not forget the server either, so setup still counts as finished.
  EXPECT_TRUE(panel.app().config().Get().first_run_done);
}

TEST_F(RemovalTest, UnsafeFoldersAreRefusedAndNothingIsDeleted) {
  PanelHarness& panel = Panel();
  const std::string created = CreateServer();
  const std::string unmarked = panel.scratch().Sub("unmarked");
  WriteTestFile(JoinPath(unmarked, "server.jar"), "jar");
  const std::string link = panel.scratch().Sub("link-to-created");
  // The link leads to a folder that has a valid marker, so following it would find everything in
  // order. It has to be refused for being a link.
  ASSERT_EQ(symlink(created.c_str(), link.c_str()), 0);
  WriteTestFile(JoinPath(panel.data_dir(), kOwnershipMarkerName), "");  // marked, still refused

  // The last two entries name the same folder in different spellings. Adding "/./" must not get
  // the data folder past the check, so comparing the plain text of the paths would not be enough.
  struct Case {
    std::string dir;
    std::string error;
  } cases[] = {
      {unmarked, "this folder does not have the panel ownership marker"},
      {link, "server folder is not a normal directory"},
      {"/", "refusing to delete a filesystem root"},
      {panel.data_dir(), "refusing to delete the panel data folder"},
      {panel.data_dir() + "/./", "refusing to delete the panel data folder"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Added only when a home folder is known, since an empty path would not test this rule.
  if (!platform::HomeDir().empty()) all.push_back({platform::HomeDir(), "refusing to delete the user home folder"});
  for (const Case& c : all) {
    // Sets the created-by-panel flag for every folder. Without it the request would stop at the
    // 403 for imported servers and never reach the checks on the folder itself.
    ASSERT_TRUE(panel.app().config().Update([&](Config& cfg) {
      cfg.server_dir = c.dir;
      cfg.server_created_by_panel = true;
    }).ok());
    testing::HttpResult r = Delete();
    EXPECT_EQ(r.status, 500) << c.dir;
    EXPECT_EQ(r.json()["error"], c.error) << c.dir;
    // The configuration still names the refused folder, so a failed deletion does not reset the
    // panel halfway.
    EXPECT_EQ(panel.app().config().Get().server_dir, c.dir);
  }
  EXPECT_TRUE(IsPanelOwnedServerDir(created));
  EXPECT_TRUE(StatPath(JoinPath(unmarked, "server.jar"))->exists);
  EXPECT_TRUE(StatPath(JoinPath(panel.data_dir(), "backups/" + backup_))->exists);
  EXPECT_TRUE(StatPath(JoinPath(panel.data_dir(), "config.json"))->exists);

  // The created server whose marker was removed.
  ASSERT_TRUE(panel.app().config().Update([&](Config& cfg) { cfg.server_dir = created; }).ok());
  // The flag is still true from the loop, so only the marker is missing now. Even a folder the
  // panel really created is refused without it, and its world stays.
  ASSERT_TRUE(RemoveFile(JoinPath(created, kOwnershipMarkerName)).ok());
  testing::HttpResult r = Delete();
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.json()["error"], "this folder does not have the panel ownership marker");
  EXPECT_TRUE(StatPath(JoinPath(created, "world/level.dat"))->exists);
}

TEST_F(RemovalTest, ResetForgetsTheServerButKeepsItsFiles) {
  PanelHarness& panel = Panel([](Config& c) {
    c.panel_name = "Blocky";
    c.accent = "#123456";
  });
  const std::string dir = CreateServer();

  // With keepAppearance the name survives, while the finished-setup and created-by-panel flags are
  // cleared. The marker and the backup are checked next because a reset may only unlink the
  // server.
  testing::HttpResult keep = panel.Post("/api/panel/reset", R"({"keepAppearance":true})");
  ASSERT_EQ(keep.status, 200) << keep.body;
  EXPECT_EQ(keep.json()["ok"], true);
  EXPECT_EQ(keep.json()["config"]["panelName"], "Blocky");
  EXPECT_EQ(keep.json()["config"]["firstRunDone"], false);
  EXPECT_EQ(keep.json()["config"]["serverCreatedByPanel"], false);
  EXPECT_TRUE(IsPanelOwnedServerDir(dir));
  EXPECT_TRUE(StatPath(JoinPath(panel.data_dir(), "backups/" + backup_))->exists);

  // An empty body, text that is not JSON, and a value of the wrong type do not stop the reset.
  // Each counts as not asking to keep the look, so the defaults come back.
  for (const char* body : {"", "not json", R"({"keepAppearance":"yes"})"}) {
    // The previous reset put the default name back, so it is changed again each time to give the
    // next one something to undo.
    ASSERT_TRUE(panel.app().config().Update([](Config& c) { c.panel_name = "Blocky"; }).ok());
    testing::HttpResult plain = panel.Post("/api/panel/reset", body);
    ASSERT_EQ(plain.status, 200) << body;
    EXPECT_EQ(plain.json()["config"]["panelName"], "Cobbleden") << body;
    EXPECT_EQ(plain.json()["config"]["accent"], "#55c98b");
  }
  EXPECT_EQ(panel.app().events().History().back().text,
            "The panel forgot the previous server configuration. Minecraft files and backups were not deleted.");
  // Four resets have run by now, and the server folder still carries its ownership marker.
  EXPECT_TRUE(IsPanelOwnedServerDir(dir));
  EXPECT_EQ(panel.Get("/api/panel/reset").status, 405);
}

}  // namespace
}  // namespace cobbleden
