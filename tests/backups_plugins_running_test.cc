// What the backup, plugin and file routes do while the fake Paper server
// runs: every change is refused with 409 (even with a malformed body) and
// nothing changes; the lists say "locked"; the file manager still works.
#include <dirent.h>
#include <gtest/gtest.h>

#include "base/file_util.h"
#include "support/game_server.h"
#include "support/subprocess.h"

namespace cobbleden {
namespace {

// Sorts the entries because readdir returns them in no fixed order, and the test compares two
// listings with ==. A folder that exists yields at least "." and "..", while one that cannot be
// opened yields an empty list. Contents are not read.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WhileRunning, BackupAndPluginChangesAreRefused) {
  REQUIRE_FAKE_PAPER_JAR();
  // One port number goes into both the panel's config and the prepared server folder, so the two
  // agree on where the game listens.
  const int game_port = testing::FindFreePortRun(1);
  testing::PanelHarness panel(testing::SupervisedPanel(
      game_port, [](Config& c) {
        c.server_software = "paper";
        c.minecraft_version = "1.21.1";
      }));
  const std::string dir = panel.app().config().Get().server_dir;
  testing::PrepareServerFolder(dir, game_port);
  testing::WriteTestFile(dir + "/plugins/A.jar", "a");
  // Made while the server is still stopped, since creating is refused once it runs. The restore
  // case below then names an archive that exists, so its 409 cannot come from a missing file.
  testing::HttpResult made = panel.Post("/api/backups/create", "{}");
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string archive = made.json()["name"];

  ASSERT_EQ(panel.Post("/api/server/start").status, 200);
  ASSERT_TRUE(panel.app().process().Running());
  // Taken after the start, so just the requests under test lie between these listings and the ones
  // compared at the end.
  const std::vector<std::string> backups_before = Names(panel.data_dir() + "/backups");
  const std::vector<std::string> plugins_before = Names(dir + "/plugins");

  EXPECT_EQ(panel.Get("/api/backups").json()["locked"], true);
  EXPECT_EQ(panel.Get("/api/plugins").json()["locked"], true);
  testing::HttpResult create = panel.Post("/api/backups/create", "{}");
  EXPECT_EQ(create.status, 409);
  EXPECT_EQ(create.json()["error"], "this beginner-safe build creates full backups only while Minecraft is stopped");
  EXPECT_EQ(create.json()["hint"], "Stop the server first so world files cannot change halfway through the backup.");

  // The bodies "{" and "not a form" expect the same 409 text as well-formed ones. That holds as
  // long as a route checks for the running server before it parses the body; parsing first would
  // answer with a parse error instead.
  struct Case {
    const char* path;
    std::string body;
    const char* error;
  } cases[] = {
      {"/api/backups/restore", Json{{"name", archive}}.dump(), "stop Minecraft before restoring a backup"},
      {"/api/backups/restore", "{", "stop Minecraft before restoring a backup"},
      {"/api/plugins/upload", "not a form", "stop Minecraft before adding or replacing plugins"},
      {"/api/plugins/toggle", R"({"name":"A.jar","disable":true})", "stop Minecraft before enabling or disabling plugins"},
      {"/api/plugins/toggle", "{", "stop Minecraft before enabling or disabling plugins"},
      {"/api/plugins/delete", R"({"name":"A.jar"})", "stop Minecraft before deleting plugins"},
      {"/api/plugins/catalog/install", R"({"projectId":"AAAA1111"})", "stop Minecraft before installing a plugin"},
  };
  for (const Case& c : cases) {
    testing::HttpResult r = panel.Post(c.path, c.body);
    EXPECT_EQ(r.status, 409) << c.path << " " << r.body;
    EXPECT_EQ(r.json()["error"], c.error) << c.path;
  }
  EXPECT_EQ(Names(panel.data_dir() + "/backups"), backups_before);  // no safety backup either
  EXPECT_EQ(Names(dir + "/plugins"), plugins_before);

  // The file manager takes no notice of the running server.
  testing::HttpResult saved = panel.Post("/api/files/write", R"({"path":"notes.txt","content":"hi"})");
  EXPECT_EQ(saved.status, 200) << saved.body;

  EXPECT_EQ(panel.Post("/api/server/stop").status, 200);
  // The 200 from the stop route is not taken as proof that the process has ended, so Running() is
  // polled until it turns false.
  EXPECT_TRUE(testing::WaitUntil([&] { return !panel.app().process().Running(); }));
}

}  // namespace
}  // namespace cobbleden
