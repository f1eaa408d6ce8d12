// Plugin updates over HTTP against the Modrinth stand-in: the check (with
// adoption by hash, without the operation lock during look-ups), the apply
// as one batch behind a snapshot, a failed install restoring the batch,
// the dependency pre-flight, rollback with the companion left alone, a
// stale update list, and the recovery folder's pruning.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <thread>

#include "automation/plugin_updates.h"
#include "backup/backups.h"
#include "base/file_util.h"
#include "base/strings.h"
#include "bridge/pairing.h"
#include "plugins/manifest.h"
#include "support/fake_modrinth.h"
#include "support/game_server.h"
#include "support/panel_harness.h"

namespace cobbleden {
namespace {

using testing::FakeDependency;
using testing::FakeFile;
using testing::FakeModrinth;
using testing::FakeVersion;
using testing::HarnessOptions;
using testing::PanelHarness;
using testing::ReadTestFile;
using testing::TestCA;
using testing::WriteTestFile;

// A project with an old release (whose JAR the tests put in the plugins
// folder) and a newer one.
FakeVersion Release(const std::string& id, const std::string& number, const std::string& content,
                    const std::string& date, std::vector<FakeDependency> deps = {}) {
  FakeVersion v{.id = id,
                .version_number = number,
                .date_published = date,
                .files = {FakeFile{content + ".jar", content}},
                .dependencies = std::move(deps)};
  return v;
}

class PluginUpdatesTest : public ::testing::Test {
 protected:
  PluginUpdatesTest() : modrinth_(ca_) {
    modrinth_.AddProject("AAAA1111", {Release("a1", "1.0", "alpha-1", "2024-01-01T00:00:00Z"),
                                      Release("a2", "2.0", "alpha-2", "2024-05-01T00:00:00Z")});
    modrinth_.AddProject("BBBB2222", {Release("b1", "1.0", "beta-1", "2024-01-01T00:00:00Z"),
                                      Release("b2", "2.0", "beta-2", "2024-05-01T00:00:00Z")});
    // Only a beta: known by hash, but never an update.
    FakeVersion gamma = Release("g1", "0.9", "gamma-1", "2024-01-01T00:00:00Z");
    gamma.version_type = "beta";
    modrinth_.AddProject("CCCC3333", {gamma});
  }

  std::unique_ptr<PanelHarness> Panel() {
    HarnessOptions o;
    o.settings = modrinth_.Settings();
    o.config = [](Config& c) {
      c.server_software = "paper";
      c.minecraft_version = "1.21.1";
    };
    auto panel = std::make_unique<PanelHarness>(o);
    dir_ = panel->app().config().Get().server_dir;
    EXPECT_TRUE(MakeDirs(Plugins(), 0755).ok());
    InstallCompanion(*panel);
    return panel;
  }

  void InstallCompanion(PanelHarness& panel) {
    testing::HttpResult r = panel.Post("/api/pro/bridge/install", R"({"confirm":true})");
    ASSERT_EQ(r.status, 200) << r.body;
  }

  std::string Plugins() const { return JoinPath(dir_, "plugins"); }
  void Jar(const std::string& name, const std::string& content) { WriteTestFile(JoinPath(Plugins(), name), content); }

  // The JARs of the plugins folder and the manifest, to compare states.
  std::string State() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(Plugins().c_str())) {
      while (dirent* e = readdir(d)) {
        if (EndsWith(e->d_name, ".jar") || EndsWith(e->d_name, ".disabled")) names.push_back(e->d_name);
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return Join(names, ";") + "|" + ReadFile(ManifestPath(dir_)).value_or("(none)");
  }

  Json Check(PanelHarness& panel) {
    testing::HttpResult r = panel.Post("/api/plugins/updates/check");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["updates"];
  }

  std::vector<std::string> Archives(PanelHarness& panel, const std::string& label) {
    std::vector<std::string> out;
    const std::vector<BackupInfo> all = ListBackups(RecoveryDir(panel.data_dir())).value();
    for (const auto& b : all) {
      if (EndsWith(b.name, "-" + label + ".zip")) out.push_back(b.name);
    }
    return out;
  }

  TestCA ca_;
  FakeModrinth modrinth_;
  std::string dir_;
};

const Json* Notice(const Json& updates, const std::string& project) {
  for (const Json& n : updates) {
    if (n["project"] == project) return &n;
  }
  return nullptr;
}

TEST_F(PluginUpdatesTest, CheckAdoptsByHashAndApplyAndRollbackWorkAsOneBatch) {
  auto panel = Panel();
  Jar("alpha-1.jar", "alpha-1");
  Jar("alpha-copy.jar", "alpha-1");  // a second copy of the same project
  Jar("beta-1.jar", "beta-1");
  Jar("gamma-1.jar", "gamma-1");
  Jar("unknown.jar", "nobody knows me");
  Jar("old.jar.disabled", "beta-1");
  WriteTestFile(JoinPath(Plugins(), "Alpha/config.yml"), "alpha settings v1");

  EXPECT_EQ(panel->Get("/api/plugins/updates/check").status, 405);
  const Json updates = Check(*panel);
  ASSERT_EQ(updates.size(), 3u) << updates.dump();
  EXPECT_EQ(*Notice(updates, "AAAA1111"),
            Json::parse(R"({"project":"AAAA1111","title":"alpha-1.jar","current":"1.0","latest":"2.0","available":true})"));
  EXPECT_EQ((*Notice(updates, "BBBB2222"))["available"], true);
  EXPECT_EQ(*Notice(updates, "CCCC3333"),
            Json::parse(R"({"project":"CCCC3333","title":"gamma-1.jar","current":"0.9","latest":"","available":false,)"
                        R"("error":"this plugin has no stable Paper release for the exact Minecraft version"})"));
  ManagedPluginManifest manifest = LoadManagedPluginManifest(dir_);
  EXPECT_EQ(manifest["AAAA1111"].filename, "alpha-1.jar");
  EXPECT_EQ(manifest["AAAA1111"].installed_at, kZeroTime);
  EXPECT_EQ(manifest.count("BBBB2222"), 1u);
  // The copy never takes the project over, however often the check runs.
  Check(*panel);
  EXPECT_EQ(LoadManagedPluginManifest(dir_)["AAAA1111"].filename, "alpha-1.jar");

  // Beta is excluded: only alpha is updated, after a snapshot.
  AutomationSettings settings;
  settings.excluded = {{"BBBB2222", true}};
  ASSERT_TRUE(panel->app().automation().PutSettings(settings).ok());
  const std::string before = State();
  testing::HttpResult applied = panel->Post("/api/plugins/updates/apply");
  ASSERT_EQ(applied.status, 200) << applied.body;
  EXPECT_EQ(applied.body, "{\"ok\":true}\n");
  EXPECT_EQ(State().substr(0, State().find('|')),
            "Lanternlink.jar;alpha-2.jar;alpha-copy.jar;beta-1.jar;gamma-1.jar;old.jar.disabled;unknown.jar");
  EXPECT_EQ(LoadManagedPluginManifest(dir_)["AAAA1111"].version_id, "a2");
  const std::vector<std::string> snapshots = Archives(*panel, "before-update");
  ASSERT_EQ(snapshots.size(), 1u);
  const Json last = Json::parse(ReadTestFile(JoinPath(RecoveryDir(panel->data_dir()), "last.json")));
  EXPECT_EQ(last["root"], dir_);
  EXPECT_EQ(last["backup"], snapshots[0]);
  EXPECT_EQ(last["manifest"]["plugins"]["AAAA1111"]["versionId"], "a1");

  // After the update the plugins gather data and the companion's folder
  // changes. A rollback puts the plugin files back and keeps the data the
  // plugins gathered since; only when asked does the data go back too. The
  // companion is left alone either way.
  WriteTestFile(JoinPath(Plugins(), "Alpha/config.yml"), "alpha settings v2");
  WriteTestFile(JoinPath(BridgeDataDir(dir_), "notes.txt"), "companion state");
  const std::string companion_config = ReadTestFile(BridgeConfigPath(dir_));
  EXPECT_EQ(panel->Get("/api/plugins/updates/rollback").status, 405);
  struct Case {
    std::string body;
    const char* data;
    bool rolled_back;
  } cases[] = {{"", "alpha settings v2", false}, {R"({"restoreData":true})", "alpha settings v1", true}};
  for (size_t i = 0; i < std::size(cases); i++) {
    testing::HttpResult back = panel->Post("/api/plugins/updates/rollback", cases[i].body);
    ASSERT_EQ(back.status, 200) << back.body;
    EXPECT_EQ(back.json()["dataRolledBack"], cases[i].rolled_back) << back.body;
    const Json kept = back.json()["keptDataFolders"];
    EXPECT_EQ(std::find(kept.begin(), kept.end(), Json("Alpha")) != kept.end(), !cases[i].rolled_back) << back.body;
    EXPECT_EQ(State(), before);
    EXPECT_EQ(ReadTestFile(JoinPath(Plugins(), "Alpha/config.yml")), cases[i].data);
    EXPECT_EQ(ReadTestFile(JoinPath(BridgeDataDir(dir_), "notes.txt")), "companion state");
    EXPECT_EQ(ReadTestFile(BridgeConfigPath(dir_)), companion_config);
    EXPECT_EQ(Archives(*panel, "before-rollback").size(), i + 1);
  }
  EXPECT_EQ(panel->Get("/api/pro/workspace").status, 200);  // still paired
  const std::string history = Join(panel->app().automation().History().value(), "\n");
  EXPECT_TRUE(Contains(history, "Plugin updates applied while stopped"));
  EXPECT_TRUE(Contains(history, "Last plugin update batch restored (plugin data folders kept as they were: "))
      << history;
  EXPECT_TRUE(Contains(history, "Last plugin update batch restored (plugin data folders rolled back too)"))
      << history;
}

TEST_F(PluginUpdatesTest, AFailedInstallRestoresTheWholeBatch) {
  auto panel = Panel();
  Jar("alpha-1.jar", "alpha-1");
  Jar("beta-1.jar", "beta-1");
  Check(*panel);
  const std::string before = State();
  modrinth_.FailNthDownload(2);
  testing::HttpResult applied = panel->Post("/api/plugins/updates/apply");
  EXPECT_EQ(applied.status, 400);
  EXPECT_EQ(applied.json()["error"], "beta-1.jar: plugin download returned HTTP 500 (plugin batch restored)");
  EXPECT_EQ(State(), before);
  EXPECT_EQ(Archives(*panel, "before-update").size(), 1u);
}

TEST_F(PluginUpdatesTest, DependencyPreflightRefusesBeforeAnythingChanges) {
  auto panel = Panel();
  Jar("alpha-1.jar", "alpha-1");
  Jar("beta-1.jar", "beta-1");
  Check(*panel);
  // Beta's file goes away under a managed entry (as when disabled).
  ASSERT_TRUE(RenamePath(JoinPath(Plugins(), "beta-1.jar"), JoinPath(Plugins(), "beta-1.jar.disabled")).ok());
  struct Case {
    std::vector<FakeDependency> deps;
    std::string error;  // "" when the apply goes through
  };
  const Case cases[] = {
      {{{std::nullopt}}, "alpha-1.jar has a dependency requiring manual review"},
      {{{"ZZZZ9999"}}, "alpha-1.jar requires missing dependency ZZZZ9999; install it manually first"},
      {{{"BBBB2222"}}, "alpha-1.jar requires a disabled or missing dependency"},
      {{{"CCCC3333", "g0"}}, "alpha-1.jar requires a specific dependency release; review manually"},
      // Optional and incompatible records never block; a named release
      // that is the installed one passes.
      {{{"ZZZZ9999", std::nullopt, "optional"}, {"BBBB2222", "b2", "incompatible"}, {"CCCC3333", "g1"}}, ""},
  };
  Jar("gamma-1.jar", "gamma-1");
  Check(*panel);
  for (const Case& c : cases) {
    modrinth_.AddProject("AAAA1111", {Release("a1", "1.0", "alpha-1", "2024-01-01T00:00:00Z"),
                                      Release("a2", "2.0", "alpha-2", "2024-05-01T00:00:00Z", c.deps)});
    const std::string before = State();
    testing::HttpResult r = panel->Post("/api/plugins/updates/apply");
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 200) << r.body;
      EXPECT_EQ(LoadManagedPluginManifest(dir_)["AAAA1111"].version_id, "a2");
      continue;
    }
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json()["error"], c.error);
    EXPECT_EQ(State(), before);
    EXPECT_TRUE(Archives(*panel, "before-update").empty());
  }
}

TEST_F(PluginUpdatesTest, StaleListsAndForeignSnapshotsAreNeverApplied) {
  auto panel = Panel();
  Jar("alpha-1.jar", "alpha-1");
  Jar("beta-1.jar", "beta-1");
  Check(*panel);
  // Alpha is deleted after the check: its notice no longer applies.
  ASSERT_EQ(panel->Post("/api/plugins/delete", R"({"name":"alpha-1.jar"})").status, 200);
  ASSERT_EQ(panel->Post("/api/plugins/updates/apply").status, 200);
  EXPECT_FALSE(StatPath(JoinPath(Plugins(), "alpha-2.jar"))->exists);
  EXPECT_TRUE(StatPath(JoinPath(Plugins(), "beta-2.jar"))->exists);

  // The server folder switches to another server holding alpha-1 too.
  const std::string first = dir_;
  Check(*panel);  // a fresh list for the first folder (nothing available)
  Jar("alpha-1.jar", "alpha-1");
  Check(*panel);
  dir_ = panel->scratch().Sub("other");
  ASSERT_TRUE(MakeDirs(Plugins(), 0755).ok());
  Jar("alpha-1.jar", "alpha-1");
  WriteTestFile(ManifestPath(dir_), ReadTestFile(ManifestPath(first)));
  ASSERT_TRUE(panel->app().config().Update([&](Config& c) { c.server_dir = dir_; }).ok());
  EXPECT_EQ(panel->Post("/api/plugins/updates/check").status, 403);  // no companion here yet
  InstallCompanion(*panel);
  const std::string before = State();
  ASSERT_EQ(panel->Post("/api/plugins/updates/apply").status, 200);
  EXPECT_EQ(State(), before);
  EXPECT_FALSE(panel->app().automation().Snapshot().updates);
  // The snapshot of the first folder's batch is not put back here.
  testing::HttpResult back = panel->Post("/api/plugins/updates/rollback");
  EXPECT_EQ(back.status, 400);
  EXPECT_EQ(back.json()["error"], "snapshot does not belong to this server");
  EXPECT_EQ(State(), before);
  EXPECT_TRUE(StatPath(JoinPath(first, "plugins/beta-2.jar"))->exists);
}

TEST_F(PluginUpdatesTest, RecoveryFolderKeepsTheNewestTenAndTheLastSnapshot) {
  auto panel = Panel();
  Jar("alpha-1.jar", "alpha-1");
  Check(*panel);
  ASSERT_EQ(panel->Post("/api/plugins/updates/apply").status, 200);
  const std::string snapshot = Archives(*panel, "before-update").at(0);
  for (int i = 0; i < 12; i++) ASSERT_EQ(panel->Post("/api/plugins/updates/rollback").status, 200);
  const auto all = ListBackups(RecoveryDir(panel->data_dir())).value();
  EXPECT_EQ(all.size(), kKeptRecoverySnapshots + 1);
  EXPECT_EQ(Archives(*panel, "before-update"), std::vector<std::string>{snapshot});
  EXPECT_EQ(Archives(*panel, "before-rollback").size(), kKeptRecoverySnapshots);
}

TEST_F(PluginUpdatesTest, LookUpsRunInParallelWithoutTheOperationLock) {
  auto panel = Panel();
  for (int i = 0; i < 8; i++) {
    const std::string id = StrFormat("PAR%05d", i);
    modrinth_.AddProject(id, {Release(id + "v1", "1.0", "par-" + std::to_string(i), "2024-01-01T00:00:00Z")});
    Jar("par-" + std::to_string(i) + ".jar", "par-" + std::to_string(i));
  }
  modrinth_.SetApiDelay(std::chrono::milliseconds(150));
  std::thread check([&] { EXPECT_EQ(Check(*panel).size(), 8u); });
  // While Modrinth is slow to answer, the operation lock stays free.
  ASSERT_TRUE(testing::WaitUntil([&] { return !modrinth_.requests().empty(); }));
  std::unique_lock lock(panel->app().restart_mu(), std::try_to_lock);
  EXPECT_TRUE(lock.owns_lock());
  if (lock.owns_lock()) lock.unlock();
  check.join();
  EXPECT_GT(modrinth_.MaxConcurrentApiRequests(), 1);
  EXPECT_LE(modrinth_.MaxConcurrentApiRequests(), kMaxParallelLookups);
}

}  // namespace
}  // namespace cobbleden
