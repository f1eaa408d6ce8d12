// The backup view over HTTP: create, list, restore with its safety backup,
// and the refusals.
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "base/file_util.h"
#include "base/strings.h"
#include "support/panel_harness.h"

namespace cobbleden {
namespace {

using testing::PanelHarness;
using testing::ReadTestFile;
using testing::WriteTestFile;

TEST(BackupRoutesTest, CreateListAndRestoreWithSafetyBackup) {
  PanelHarness panel(testing::WithServerFolder());
  const std::string server = panel.app().config().Get().server_dir;
  WriteTestFile(server + "/server.properties", "motd=before\n");
  WriteTestFile(server + "/world/region/r.0.0.mca", std::string(100000, 'r'));
  ASSERT_EQ(mkdir((server + "/empty").c_str(), 0755), 0);

  testing::HttpResult made = panel.Post("/api/backups/create", R"({"label":"my backup/1"})");
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string name = made.json()["name"];
  EXPECT_TRUE(EndsWith(name, "-my-backup-1.zip")) << name;
  EXPECT_GT(made.json()["size"].get<int64_t>(), 0);

  testing::HttpResult blank = panel.Post("/api/backups/create", "not json at all");
  ASSERT_EQ(blank.status, 200) << blank.body;  // the body is optional
  EXPECT_TRUE(EndsWith(blank.json()["name"].get<std::string>(), "-manual.zip"));

  testing::HttpResult list = panel.Get("/api/backups");
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.json()["backups"].size(), 2u);
  EXPECT_EQ(list.json()["locked"], false);
  EXPECT_EQ(list.json()["backups"][0]["name"], blank.json()["name"]);  // newest first

  // Change the server, then restore by a name with folder parts.
  WriteTestFile(server + "/server.properties", "motd=after\n");
  WriteTestFile(server + "/world_new/level.dat", "new world");
  testing::HttpResult restored =
      panel.Post("/api/backups/restore", Json({{"name", "..\\..\\" + name}}).dump());
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(restored.json()["message"], "Backup restored. A pre-restore safety backup was created first.");
  EXPECT_EQ(ReadTestFile(server + "/server.properties"), "motd=before\n");
  EXPECT_FALSE(StatPath(server + "/world_new")->exists);
  EXPECT_FALSE(StatPath(server + "/empty")->exists);

  list = panel.Get("/api/backups");
  ASSERT_EQ(list.json()["backups"].size(), 3u);
  EXPECT_TRUE(EndsWith(list.json()["backups"][0]["name"].get<std::string>(), "-pre-restore.zip"));
}

// Creating and restoring report their steps and bytes to the progress
// route while they run, and how they ended afterwards.
TEST(BackupRoutesTest, CreateAndRestoreReportProgress) {
  PanelHarness panel(testing::WithServerFolder());
  const std::string server = panel.app().config().Get().server_dir;
  // Enough data that the work takes a moment, so the route is read mid-way.
  std::string data(48 << 20, '\0');
  uint32_t x = 1;
  for (char& c : data) c = char((x = x * 1103515245u + 12345u) >> 24);
  WriteTestFile(server + "/world/region/r.0.0.mca", data);

  std::atomic<bool> stop{false};
  std::mutex mu;
  std::vector<Json> seen;  // every running task the route showed
  std::thread watcher([&] {
    while (!stop) {
      testing::HttpResult p = panel.Get("/api/progress");
      if (p.status == 200) {
        const Json body = p.json();
        for (const Json& t : body["tasks"]) {
          if (t["state"] == "running") {
            std::lock_guard lock(mu);
            seen.push_back(t);
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  testing::HttpResult made = panel.Post("/api/backups/create", R"({"label":"big"})");
  testing::HttpResult restored =
      panel.Post("/api/backups/restore", Json({{"name", made.json().value("name", "")}}).dump());
  stop = true;
  watcher.join();
  ASSERT_EQ(made.status, 200) << made.body;
  ASSERT_EQ(restored.status, 200) << restored.body;

  // Mid-way, some answer showed bytes counted towards a known total.
  bool counting_backup = false, counting_restore = false;
  for (const Json& t : seen) {
    const bool partial = t["total"].get<uint64_t>() >= data.size() && t["done"].get<uint64_t>() > 0 &&
                         t["done"].get<uint64_t>() < t["total"].get<uint64_t>();
    if (t["kind"] == "backup" && t["step"] == "Compressing files" && partial) counting_backup = true;
    if (t["kind"] == "restore" && partial) counting_restore = true;
    EXPECT_EQ(t["unit"] == "bytes", t["total"].get<uint64_t>() > 0) << t.dump();
  }
  EXPECT_TRUE(counting_backup) << seen.size() << " running answers";
  EXPECT_TRUE(counting_restore) << seen.size() << " running answers";

  // Afterwards both are listed as done, their bars full.
  testing::HttpResult after = panel.Get("/api/progress");
  ASSERT_EQ(after.status, 200);
  const Json body = after.json();
  const Json& tasks = body["tasks"];
  ASSERT_EQ(tasks.size(), 2u) << after.body;
  EXPECT_EQ(tasks[0]["kind"], "backup");
  EXPECT_EQ(tasks[0]["title"], "Creating a backup");
  EXPECT_EQ(tasks[0]["message"], "Backup created.");
  EXPECT_EQ(tasks[1]["kind"], "restore");
  EXPECT_EQ(tasks[1]["message"], "Backup restored.");
  for (const Json& t : tasks) EXPECT_EQ(t["state"], "done");
}

// An archive of the list downloads whole under its own name; names outside
// the list are refused, and a link in the folder is neither listed nor
// served.
TEST(BackupRoutesTest, Download) {
  PanelHarness panel(testing::WithServerFolder());
  const std::string server = panel.app().config().Get().server_dir;
  WriteTestFile(server + "/world/level.dat", std::string(700000, 'w'));
  const std::string kept = panel.Post("/api/backups/create", R"({"label":"keep"})").json().value("name", "");
  ASSERT_FALSE(kept.empty());
  const std::string dir = panel.data_dir() + "/backups";
  WriteTestFile(dir + "/notes.txt", "not an archive");
  ASSERT_EQ(symlink((dir + "/" + kept).c_str(), (dir + "/link.zip").c_str()), 0);

  testing::HttpResult got = panel.Get("/api/backups/download?name=" + kept);
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.body, ReadTestFile(dir + "/" + kept));  // larger than one piece of the stream
  EXPECT_EQ(got.Header("content-type"), "application/zip");
  EXPECT_EQ(got.Header("content-disposition"), "attachment; filename=\"" + kept + "\"");

  // The list shows only what downloads: the link is left out.
  const Json listed = panel.Get("/api/backups").json()["backups"];
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["name"], kept);

  for (const char* name : {"", "notes.txt", "link.zip", "missing.zip", "..%2Fbackups"}) {
    EXPECT_EQ(panel.Get("/api/backups/download?name=" + std::string(name)).status, 404) << name;
  }
  // The plain backup view never deletes archives.
  EXPECT_EQ(panel.Post("/api/backups/delete", Json({{"name", kept}}).dump()).status, 404);
  EXPECT_TRUE(StatPath(dir + "/" + kept)->exists);
}

TEST(BackupRoutesTest, RestoreRefusals) {
  PanelHarness panel(testing::WithServerFolder());
  const std::string server = panel.app().config().Get().server_dir;
  WriteTestFile(server + "/world/level.dat", "precious");

  EXPECT_EQ(panel.Post("/api/backups/restore", "{").status, 400);
  testing::HttpResult missing = panel.Post("/api/backups/restore", R"({"name":"nope.zip"})");
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(EndsWith(missing.json()["error"].get<std::string>(), "no such file or directory")) << missing.body;
  EXPECT_EQ(panel.Get("/api/backups/restore").status, 405);

  // An archive with an escaping entry is refused after the safety backup,
  // and the server folder stays as it was.
  const std::string backups = panel.data_dir() + "/backups";
  ASSERT_TRUE(MakeDirs(backups).ok());
  zipFile zf = zipOpen64((backups + "/evil.zip").c_str(), 0);
  zip_fileinfo info{};
  info.dosDate = (44u << 25) | (1u << 21) | (1u << 16);
  ASSERT_EQ(zipOpenNewFileInZip64(zf, "../evil.txt", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0), ZIP_OK);
  zipWriteInFileInZip(zf, "x", 1);
  zipCloseFileInZip(zf);
  zipClose(zf, nullptr);

  testing::HttpResult r = panel.Post("/api/backups/restore", R"({"name":"evil.zip"})");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.json()["error"], "backup contains unsafe path: ../evil.txt");
  EXPECT_EQ(ReadTestFile(server + "/world/level.dat"), "precious");
  EXPECT_FALSE(StatPath(DirName(server) + "/evil.txt")->exists);
}

TEST(BackupRoutesTest, LeftoversOfAKilledBackupAreRemovedAtStart) {
  {
    PanelHarness first(testing::WithServerFolder());
    WriteTestFile(first.data_dir() + "/backups/20240101-000000.000000000-x.zip.panel-partial", "half");
    EXPECT_TRUE(first.Get("/api/backups").json()["backups"].empty());
    // Start a second panel on the same data directory.
    AppOptions options;
    options.data_dir_override = first.data_dir();
    options.settings = testing::LoopbackOnlySettings();
    // A restore cut off mid-swap: the server folder is gone and its previous
    // content waits beside it.
    const std::string server = first.app().config().Get().server_dir;
    ASSERT_TRUE(RemoveAll(server).ok());
    WriteTestFile(DirName(server) + "/.server.panel-replaced/world.dat", "previous");
    // Temporary files of durable writes cut off by the kill; the game's own
    // temporary files stay.
    const std::string replaced = DirName(server) + "/.server.panel-replaced";
    const std::vector<std::string> temps = {"server.properties.tmp", "config/a.yml.panel-tmp",
                                            "plugins/x.jar.panel-upload"};
    for (const std::string& t : temps) WriteTestFile(replaced + "/" + t, "half");
    WriteTestFile(first.data_dir() + "/config.json.tmp", "half");
    WriteTestFile(replaced + "/world/session.tmp", "the game's");
    options.test_listen_port = 0;
    Result<std::unique_ptr<App>> second = App::New(options);
    ASSERT_TRUE(second.ok());
    // Nothing is touched before this copy is the one that serves.
    EXPECT_TRUE(StatPath(first.data_dir() + "/backups/20240101-000000.000000000-x.zip.panel-partial")->exists);
    std::thread run([&] { (*second)->Run(false).IgnoreError(); });
    ASSERT_TRUE((*second)->WaitUntilServing());
    EXPECT_FALSE(StatPath(first.data_dir() + "/backups/20240101-000000.000000000-x.zip.panel-partial")->exists);
    EXPECT_EQ(ReadTestFile(server + "/world.dat"), "previous");
    for (const std::string& t : temps) EXPECT_FALSE(StatPath(server + "/" + t)->exists) << t;
    EXPECT_FALSE(StatPath(first.data_dir() + "/config.json.tmp")->exists);
    EXPECT_EQ(ReadTestFile(server + "/world/session.tmp"), "the game's");
    // What the clean-up did is told on the console once the panel is up.
    std::vector<std::string> lines;
    for (const ConsoleLine& l : (*second)->events().History()) lines.push_back(l.kind + ": " + l.text);
    const std::string console = Join(lines, "\n");
    EXPECT_NE(console.find("panel: Removed an unfinished backup archive: " + first.data_dir() +
                           "/backups/20240101-000000.000000000-x.zip.panel-partial"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("panel: An interrupted backup restore was undone: "), std::string::npos) << console;
    EXPECT_NE(console.find("panel: Removed 4 unfinished temporary files left by an earlier run."), std::string::npos)
        << console;
    (*second)->Shutdown();
    run.join();
  }
}

}  // namespace
}  // namespace cobbleden
