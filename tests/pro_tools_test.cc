// The workspace tools over HTTP: server profiles, the configuration studio,
// world inspection and world import from sound and hostile archives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/dir_list.h"
#include "base/write_fault.h"
#include "base/file_util.h"
#include "base/strings.h"
#include "platform/process.h"
#include "support/ci.h"
#include "support/game_server.h"
#include "support/subprocess.h"

namespace cobbleden {
namespace {

using namespace std::chrono_literals;

// Drives the Pro routes of a running panel over HTTP and then checks the answer together with the
// files on disk. The fixture starts a panel on a Paper server folder. Its tests, apart from the
// gate test, call OpenGate first, because the tools answer 403 until the companion is installed in
// the active folder. Refusals come in tables of request, status and error text, followed by checks
// that files stayed as they were. Two tests build their own harness, since one must plant files
// before the panel starts and the other needs a live game server process.
constexpr char kGateClosed[] = "install the required Pro companion from the setup popup";

testing::HarnessOptions PaperFolder() {
  testing::HarnessOptions o = testing::WithServerFolder();
  // The init-capture copies the earlier callback before the assignment replaces it, so calling
  // first() runs the old one and not this lambda again. It runs before the two assignments, so
  // Paper and the version win over whatever it set.
  o.config = [first = o.config](Config& c) {
    first(c);
    c.server_software = "paper";
    c.minecraft_version = "1.21.4";
  };
  return o;
}

// Whether any entry of dir begins with prefix.
bool HasEntryStartingWith(const std::string& dir, const std::string& prefix) {
  Result<std::vector<DirEntry>> entries = ListDir(dir);
  // A folder that cannot be listed gives the same false as a folder without a match.
  if (!entries.ok()) return false;
  for (const DirEntry& e : *entries) {
    if (StartsWith(e.name, prefix)) return true;
  }
  return false;
}

class ProToolsTest : public ::testing::Test {
 protected:
  // The folder is read back from the running panel's configuration, so the tests write where the
  // panel itself looks. It is created here because the tests put files and symlinks straight into
  // it.
  void SetUp() override {
    panel_ = std::make_unique<testing::PanelHarness>(PaperFolder());
    dir_ = panel_->app().config().Get().server_dir;
    ASSERT_TRUE(MakeDirs(dir_).ok());
  }
  // Installs the companion into whichever server folder is active at the time, so moving to
  // another folder closes the gate again. A failed ASSERT here leaves only this helper: the
  // failure is recorded, but the calling test goes on.
  void OpenGate() {
    testing::HttpResult r = panel_->Post("/api/pro/bridge/install", R"({"confirm":true})");
    ASSERT_EQ(r.status, 200) << r.body;
  }
  testing::HttpResult Profiles(const Json& body) { return panel_->Post("/api/pro/profiles", body.dump()); }
  // Profiles come back in the order they were saved. Tests rely on this when they pick the newest
  // one by index.
  Json ProfileList() { return panel_->Get("/api/pro/profiles").json()["profiles"]; }
  // Builds an archive with the fixture script.
  std::string Zip(const std::string& kind) {
    // The counter gives archives built in one test separate paths, zips/0.zip, then zips/1.zip and
    // so on, so a later one does not overwrite an earlier one.
    const std::string out = panel_->scratch().Sub("zips/" + std::to_string(zips_++) + ".zip");
    EXPECT_TRUE(MakeDirs(DirName(out)).ok());
    // The single quotes keep the shell from touching backslashes, question marks and trailing
    // spaces in kinds such as "name:a?b". A kind that itself holds a single quote would end the
    // quoting early.
    const std::string cmd = "python3 '" COBBLEDEN_SOURCE_DIR "/tests/fixtures/world_zip.py' '" + kind + "' '" +
                            out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << kind;
    return out;
  }
  // The archive is sent as the raw request body, not as a form. The name goes into the query as it
  // stands, so callers must percent-encode it themselves: "a%20b" stands for a name with a space.
  testing::HttpResult Import(const std::string& name, const std::string& zip_path) {
    return testing::HttpRequest(panel_->port(), "POST", "/api/pro/world/import?name=" + name,
                                testing::ReadTestFile(zip_path), {}, "application/zip");
  }

  std::unique_ptr<testing::PanelHarness> panel_;
  // The folder active at setup. It does not follow later profile switches, so it can be compared
  // with the current configuration to see whether the panel came back.
  std::string dir_;
  int zips_ = 0;
};

// OpenGate is left out on purpose here. Both methods get 403 on all five paths, so the gate is
// checked before the method and the arguments: GET on the import route gives 405 once the gate is
// open, as the import test shows.
TEST_F(ProToolsTest, GateClosesEveryToolWithoutTheCompanion) {
  for (const char* path : {"/api/pro/profiles", "/api/pro/studio?path=a.yml", "/api/pro/world?name=world",
                           "/api/pro/world/import?name=w", "/api/pro/studio/create"}) {
    for (const char* method : {"GET", "POST"}) {
      testing::HttpResult r = testing::HttpRequest(panel_->port(), method, path, "{}");
      EXPECT_EQ(r.status, 403) << method << " " << path;
      EXPECT_EQ(r.json()["error"], kGateClosed) << method << " " << path;
    }
  }
}

TEST_F(ProToolsTest, ProfilesSaveDeleteAndSwitchBackFromAFolderWithoutTheCompanion) {
  OpenGate();
  // The 81-character name is one longer than the 80-character name saved below, and a name of
  // spaces counts as no name. Nothing has been saved yet, so the switch to ID "1" finds no
  // profile.
  struct Case {
    Json body;
    int status;
    const char* error;
  } refusals[] = {
      {{{"action", "save"}, {"name", std::string(81, 'n')}}, 400, "give this profile a name"},
      {{{"action", "save"}, {"name", "   "}}, 400, "give this profile a name"},
      {{{"action", "rename"}}, 400, "invalid profile action"},
      {{{"action", "switch"}, {"id", "1"}}, 404, "profile not found"},
  };
  for (const Case& c : refusals) {
    testing::HttpResult r = Profiles(c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.json()["error"], c.error) << c.body;
  }

  // Twenty saves, IDs strictly increasing; the 21st is refused until one goes.
  ASSERT_EQ(Profiles({{"action", "save"}, {"name", std::string(80, 'a')}}).status, 200);
  // The 80-character save above plus i = 1 to 19 makes exactly 20, the limit.
  for (int i = 1; i < 20; ++i) ASSERT_EQ(Profiles({{"action", "save"}, {"name", "p" + std::to_string(i)}}).status, 200);
  Json list = ProfileList();
  ASSERT_EQ(list.size(), 20u);
  for (size_t i = 1; i < list.size(); ++i) {
    // IDs are decimal strings. They are compared as numbers because, as text, "10" would sort
    // before "9".
    EXPECT_LT(std::stoll(list[i - 1]["id"].get<std::string>()), std::stoll(list[i]["id"].get<std::string>()));
  }
  testing::HttpResult full = Profiles({{"action", "save"}, {"name", "one more"}});
  EXPECT_EQ(full.status, 400);
  EXPECT_EQ(full.json()["error"], "maximum 20 profiles");
  // Deleting an unknown ID succeeds and removes nothing, so repeating a delete does no harm.
  EXPECT_EQ(Profiles({{"action", "delete"}, {"id", "no-such-id"}}).status, 200);
  EXPECT_EQ(ProfileList().size(), 20u);
  // Dropping the last entry leaves indexes 0 to 18. The next save therefore lands at index 19,
  // where the test looks for the other folder's ID.
  ASSERT_EQ(Profiles({{"action", "delete"}, {"id", list[19]["id"]}}).status, 200);
  EXPECT_EQ(ProfileList().size(), 19u);
  const std::string home_id = list[0]["id"];

  // A profile of another server folder, without the companion.
  const std::string other = panel_->scratch().Sub("other");
  ASSERT_TRUE(MakeDirs(other).ok());
  // Edits the configuration directly instead of using the switch route, to set up the state that a
  // save then records or a switch must change.
  auto use_folder = [&](const std::string& folder, bool done, int port, const std::string& bind) {
    ASSERT_TRUE(panel_->app().config().Update([&](Config& c) {
      c.server_dir = folder;
      c.first_run_done = done;
      c.panel_port = port;
      c.bind_address = bind;
    }).ok());
  };
  use_folder(other, false, 1111, "127.0.0.2");
  ASSERT_EQ(Profiles({{"action", "save"}, {"name", "other"}}).status, 200);
  const std::string other_id = ProfileList()[19]["id"];
  use_folder(dir_, true, 2222, "127.0.0.1");
  // A sample is planted so that the empty list after the switch proves the old server's samples
  // were dropped. Without it the check would pass on a list that had been empty all along.
  panel_->app().pro().WithLocked([](ProData& d) { d.samples.push_back(ProSample{}); });

  ASSERT_EQ(Profiles({{"action", "switch"}, {"id", other_id}}).status, 200);
  Config now = panel_->app().config().Get();
  EXPECT_EQ(now.server_dir, other);
  EXPECT_FALSE(now.first_run_done);
  EXPECT_EQ(now.panel_port, 2222);
  EXPECT_EQ(now.bind_address, "127.0.0.1");
  EXPECT_TRUE(panel_->app().pro().Copy().samples.empty());
  // The new folder has no companion: the workspace is closed, but the
  // profiles still list and switch back.
  EXPECT_EQ(panel_->Get("/api/pro/workspace").status, 403);
  EXPECT_EQ(ProfileList().size(), 20u);
  ASSERT_EQ(Profiles({{"action", "switch"}, {"id", home_id}}).status, 200);
  EXPECT_EQ(panel_->app().config().Get().server_dir, dir_);
  // The home folder still has its companion, so the workspace answers again without another
  // install. With no samples the field equals JSON null, not an empty array.
  EXPECT_EQ(panel_->Get("/api/pro/workspace").json()["samples"], Json());
  EXPECT_EQ(testing::HttpRequest(panel_->port(), "PUT", "/api/pro/profiles", "{}").status, 405);
}

TEST_F(ProToolsTest, StudioGuardsStaleTextJsonAndVersions) {
  OpenGate();
  // These two paths become the same text once "/" is written as "__", which is how the older
  // version names spell a path. Having both files shows whether their histories get mixed up.
  testing::WriteTestFile(dir_ + "/config/paper.yml", "a: 1\n");
  testing::WriteTestFile(dir_ + "/config__paper.yml", "root: 1\n");
  testing::WriteTestFile(dir_ + "/settings.json", "{\"a\":1}");
  auto open = [&](const std::string& path) { return panel_->Get("/api/pro/studio?path=" + path).json(); };
  auto save = [&](const Json& body) { return panel_->Post("/api/pro/studio", body.dump()); };

  EXPECT_EQ(open("config/paper.yml"), Json::parse(R"({"content":"a: 1\n","versions":[]})"));

  // Each request has one thing wrong. The first expects "a: 1\r" where the disk holds "a: 1\n", so
  // a difference in the line ending alone counts as stale. The second has a matching expected
  // text, so the trailing comma is what gets it refused.
  struct Case {
    Json body;
    int status;
    const char* error;
  } refusals[] = {
      {{{"path", "config/paper.yml"}, {"content", "a: 2\n"}, {"expected", "a: 1\r"}}, 409,
       "file changed since it was opened; reopen before saving"},
      {{{"path", "settings.json"}, {"content", "{\"a\":1,}"}, {"expected", "{\"a\":1}"}}, 400, "invalid JSON syntax"},
      {{{"path", "../x.yml"}, {"content", ""}, {"expected", ""}}, 400, "path leaves the Minecraft server folder"},
  };
  for (const Case& c : refusals) {
    testing::HttpResult r = save(c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.json()["error"], c.error) << c.body;
  }
  EXPECT_EQ(testing::ReadTestFile(dir_ + "/config/paper.yml"), "a: 1\n");
  EXPECT_EQ(testing::ReadTestFile(dir_ + "/settings.json"), "{\"a\":1}");

  // Two saves in quick succession: two versions, newest first.
  ASSERT_EQ(save({{"path", "config/paper.yml"}, {"content", "a: 2\n"}, {"expected", "a: 1\n"}}).status, 200);
  // The expected text must be what the previous save wrote. Each save keeps the text it replaces,
  // so after 1 to 2 and 2 to 3 the history holds "a: 2\n" and "a: 1\n", while "a: 3\n" is in the
  // live file.
  ASSERT_EQ(save({{"path", "config/paper.yml"}, {"content", "a: 3\n"}, {"expected", "a: 2\n"}}).status, 200);
  ASSERT_EQ(save({{"path", "config__paper.yml"}, {"content", "root: 2\n"}, {"expected", "root: 1\n"}}).status, 200);
  Json opened = open("config/paper.yml");
  ASSERT_EQ(opened["versions"].size(), 2u) << opened;
  EXPECT_EQ(testing::ReadTestFile(dir_ + "/.panel-history/" + opened["versions"][0].get<std::string>()), "a: 2\n");
  EXPECT_EQ(testing::ReadTestFile(dir_ + "/.panel-history/" + opened["versions"][1].get<std::string>()), "a: 1\n");
  // The root file whose name holds "__" keeps versions of its own.
  Json root = open("config__paper.yml");
  ASSERT_EQ(root["versions"].size(), 1u) << root;
  EXPECT_EQ(testing::ReadTestFile(dir_ + "/.panel-history/" + root["versions"][0].get<std::string>()), "root: 1\n");
  // A version written under the older naming still belongs to its file,
  // and versions are ordered by when their files were written, whatever
  // their names say.
  const std::string legacy = "20991231-235959.999__config__paper.yml";
  testing::WriteTestFile(dir_ + "/.panel-history/" + legacy, "old\n");
  // The name claims the year 2099, but the file is dated well before the saves above. Sorting by
  // name would put it first; sorting by modification time puts it last, at index 2.
  const timeval old_times[2] = {{1577836800, 0}, {1577836800, 0}};
  ASSERT_EQ(utimes((dir_ + "/.panel-history/" + legacy).c_str(), old_times), 0);
  Json with_legacy = open("config/paper.yml")["versions"];
  ASSERT_EQ(with_legacy.size(), 3u);
  EXPECT_EQ(with_legacy[0], opened["versions"][0]);
  EXPECT_EQ(with_legacy[2], legacy);

  // Putting a version back, and a version of another file refused.
  testing::HttpResult other = save({{"path", "config/paper.yml"}, {"version", root["versions"][0]}, {"expected", "a: 3\n"}});
  EXPECT_EQ(other.status, 400);
  EXPECT_EQ(other.json()["error"], "version does not belong to this file");
  ASSERT_EQ(save({{"path", "config/paper.yml"}, {"version", opened["versions"][1]}, {"expected", "a: 3\n"}}).status,
            200);
  EXPECT_EQ(testing::ReadTestFile(dir_ + "/config/paper.yml"), "a: 1\n");
  // Putting a version back is itself a save and keeps the replaced "a: 3\n": two versions from the
  // saves, the legacy one and this one make four.
  EXPECT_EQ(open("config/paper.yml")["versions"].size(), 4u);
  EXPECT_EQ(testing::HttpRequest(panel_->port(), "PUT", "/api/pro/studio", "{}").status, 405);
}

TEST_F(ProToolsTest, StudioOpensAMissingFileWithAPlainMessageAndCreatesNewFiles) {
  OpenGate();
  testing::HttpResult missing = panel_->Get("/api/pro/studio?path=plugins/New/config.yml");
  EXPECT_EQ(missing.status, 404) << missing.body;
  EXPECT_EQ(missing.json()["error"], "this file does not exist");

  testing::WriteTestFile(dir_ + "/bukkit.yml", "a: 1\n");
  ASSERT_TRUE(MakeDirs(dir_ + "/plugins/New").ok());
  const std::string outside = panel_->scratch().Sub("outside");
  ASSERT_TRUE(MakeDirs(outside).ok());
  ASSERT_EQ(symlink(outside.c_str(), (dir_ + "/escape").c_str()), 0);
  // A link to a file that does not exist. A check that follows links would find nothing there, and
  // creating through the link would write outside the server folder. The name must therefore count
  // as taken, and planted.yml must not appear.
  ASSERT_EQ(symlink((outside + "/planted.yml").c_str(), (dir_ + "/dangling.yml").c_str()), 0);
  auto create = [&](const std::string& path) {
    return panel_->Post("/api/pro/studio/create", Json{{"path", path}}.dump());
  };
  // The con.yml and LPT1.txt rows are Windows device names, which stay reserved with an extension
  // and in a subfolder. The .panel-history row is refused for its name although that folder does
  // not exist yet, so this check comes before the one for a missing folder.
  struct Case {
    const char* path;
    int status;
    const char* error;
  } refusals[] = {
      {"../x.yml", 400, "path leaves the Minecraft server folder"},
      {"plugins/../../x.yml", 400, "path leaves the Minecraft server folder"},
      {"escape/x.yml", 400, "symlink leaves the Minecraft server folder"},
      {"", 400, "type a name for the new file"},
      {"/etc/x.yml", 400, "this name cannot be used for a file"},
      {"con.yml", 400, "this name cannot be used for a file"},
      {"plugins/New/LPT1.txt", 400, "this name cannot be used for a file"},
      {"notes.yml.", 400, "this name cannot be used for a file"},
      {"a:b.yml", 400, "this name cannot be used for a file"},
      {".panel-history/x.yml", 400, "this name is kept for the panel's own files"},
      {".Cobbleden/x.yml", 400, "this name is kept for the panel's own files"},
      {"tool.jar", 400, "this file type is not editable"},
      {"plugins/Missing/config.yml", 400, "the folder for this file does not exist"},
      {"bukkit.yml/x.yml", 400, "the folder for this file does not exist"},
      {"bukkit.yml", 409, "a file with this name already exists"},
      {"dangling.yml", 409, "a file with this name already exists"},
  };
  for (const Case& c : refusals) {
    testing::HttpResult r = create(c.path);
    EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
    EXPECT_EQ(r.json()["error"], c.error) << c.path;
  }
  EXPECT_EQ(testing::ReadTestFile(dir_ + "/bukkit.yml"), "a: 1\n");
  EXPECT_FALSE(StatPath(outside + "/planted.yml")->exists);
  EXPECT_FALSE(StatPath(outside + "/x.yml")->exists);
  EXPECT_FALSE(StatPath(dir_ + "/.panel-history")->exists);

  // Created empty, then opened and saved as any other file.
  ASSERT_EQ(create("plugins\\New\\config.yml").status, 200);
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/plugins/New/config.yml").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(panel_->Get("/api/pro/studio?path=plugins/New/config.yml").json(),
            Json::parse(R"({"content":"","versions":[]})"));
  EXPECT_EQ(create("plugins/New/config.yml").status, 409);
  // The new file is empty, so an empty expected text matches and the first save goes through.
  ASSERT_EQ(panel_->Post("/api/pro/studio", Json{{"path", "plugins/New/config.yml"}, {"content", "b: 2\n"},
                                                  {"expected", ""}}.dump()).status,
            200);
  EXPECT_EQ(testing::ReadTestFile(dir_ + "/plugins/New/config.yml"), "b: 2\n");
  EXPECT_EQ(panel_->Post("/api/pro/studio/create", "{").status, 400);
}

TEST_F(ProToolsTest, WorldInspection) {
  OpenGate();
  testing::WriteTestFile(dir_ + "/world/level.dat", "12345");
  testing::WriteTestFile(dir_ + "/world/region/r.0.0.mca", std::string(1000, 'r'));
  // The link is not followed or counted: level.dat has 5 bytes and the region file 1000, which
  // gives the 1005 bytes and 2 files expected below.
  ASSERT_EQ(symlink("/etc/hostname", (dir_ + "/world/link").c_str()), 0);
  testing::WriteTestFile(dir_ + "/notworld/x.txt", "x");
  // With level.dat at its root the server folder itself looks like a world, so the names "" and
  // "." have to be refused as names and not for lack of that file.
  testing::WriteTestFile(dir_ + "/level.dat", "root level");
  ASSERT_TRUE(MakeDirs(dir_ + "/.panel-world-import-abc/x").ok());
  testing::WriteTestFile(dir_ + "/.panel-world-import-abc/level.dat", "half");

  // This route walks the folder to measure it. The workspace list further down names the same
  // world with zero bytes and files, so sizes have to be asked for here.
  testing::HttpResult world = panel_->Get("/api/pro/world?name=world");
  ASSERT_EQ(world.status, 200) << world.body;
  EXPECT_EQ(world.json(), Json::parse(R"({"name":"world","bytes":1005,"files":2})"));
  const std::map<std::string, std::string> refusals = {
      {"", "invalid world name"},          {".", "invalid world name"},
      {"..", "invalid world name"},        {"world%2Fregion", "invalid world name"},
      {"notworld", "not a recognized world folder"}, {"missing", "not a recognized world folder"},
  };
  for (const auto& [name, error] : refusals) {
    testing::HttpResult r = panel_->Get("/api/pro/world?name=" + name);
    EXPECT_EQ(r.status, 400) << name;
    EXPECT_EQ(r.json()["error"], error) << name;
  }
  // The unfinished import is no world.
  EXPECT_EQ(panel_->Get("/api/pro/workspace").json()["worlds"],
            Json::parse(R"([{"name":"world","bytes":0,"files":0}])"));
}

TEST_F(ProToolsTest, WorldImportUnpacksASoundArchive) {
  OpenGate();
  testing::HttpResult r = Import("imported", Zip("good"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["message"],
            "World folder imported. Load it using your world-management plugin or configure level-name while stopped.");
  EXPECT_EQ(testing::ReadTestFile(dir_ + "/imported/level.dat"), "level-data");
  EXPECT_EQ(testing::ReadTestFile(dir_ + "/imported/region/r.0.0.mca"), std::string(5000, 'R'));
  EXPECT_TRUE(StatPath(dir_ + "/imported/empty")->is_dir);
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/imported").c_str(), &st), 0);
  // The mask drops the file type bits. The mode must be exactly 0755, so other accounts can enter
  // and read the imported world but not write to its top folder.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(testing::ReadTestFile(dir_ + "/imported/data/empty.dat"), "");
  EXPECT_EQ(panel_->Get("/api/pro/world?name=imported").json()["files"], 4);
  // Nothing left behind: no staging folder, no upload file.
  EXPECT_FALSE(HasEntryStartingWith(dir_, ".panel-world"));
  EXPECT_FALSE(HasEntryStartingWith(panel_->data_dir(), "world-upload-"));

  testing::HttpResult again = Import("imported", Zip("good"));
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.json()["error"], "world destination already exists");
  // The archive is sound in all three requests, so the name is the sole reason for refusal.
  for (const std::string& name : {std::string(65, 'a'), std::string("a%20b"), std::string("")}) {
    testing::HttpResult bad = Import(name, Zip("good"));
    EXPECT_EQ(bad.status, 400) << name;
    EXPECT_EQ(bad.json()["error"], "invalid world name") << name;
  }
  EXPECT_EQ(testing::HttpRequest(panel_->port(), "GET", "/api/pro/world/import?name=x").status, 405);
}

// The import reports its steps and bytes to the progress route while it
// runs, and how it ended afterwards.
TEST_F(ProToolsTest, WorldImportReportsProgress) {
  OpenGate();
  // Built before the watcher starts, so the polling covers the import and not the script's run.
  const std::string zip = Zip("large");
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::vector<Json> seen;  // every running import the route showed
  // Import blocks the test's own thread until the answer arrives, so progress has to be polled
  // from a second one. The lambda holds references to stop, mu and seen, and must be joined before
  // they go out of scope.
  std::thread watcher([&] {
    while (!stop) {
      testing::HttpResult p = panel_->Get("/api/progress");
      if (p.status == 200) {
        // The parsed answer gets a name because the loop walks a reference into it. Looping
        // straight over p.json()["tasks"] could leave that reference pointing into a destroyed
        // temporary.
        const Json body = p.json();
        for (const Json& t : body["tasks"]) {
          std::lock_guard lock(mu);
          if (t["kind"] == "import" && t["state"] == "running") seen.push_back(t);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  testing::HttpResult r = Import("big", zip);
  // Stopping and joining come before the ASSERT below. A failed ASSERT returns at once, and
  // destroying a thread that is still joinable ends the whole process.
  stop = true;
  watcher.join();
  ASSERT_EQ(r.status, 200) << r.body;

  // Mid-way, some answer showed the bytes unpacked of the declared total.
  const uint64_t declared = 48ull << 20;
  bool unpacking = false;
  for (const Json& t : seen) {
    EXPECT_EQ(t["title"], "Importing a world");
    // Both sides must agree: a step measured in bytes has a total above zero, and a step with any
    // other unit has a total of zero.
    EXPECT_EQ(t["unit"] == "bytes", t["total"].get<uint64_t>() > 0) << t.dump();
    const uint64_t done = t["done"], total = t["total"];
    // Only a value strictly between the ends counts. With a total of 48 MiB, 10 MiB done
    // qualifies, while 0 or the full 48 does not, since those could be seen without any progress
    // during unpacking.
    if (t["step"] == "Unpacking files" && total >= declared && done > 0 && done < total) unpacking = true;
  }
  EXPECT_TRUE(unpacking) << seen.size() << " running answers";

  // Afterwards it is listed as done; a refused import is listed as failed
  // with the reason the answer gave.
  testing::HttpResult again = Import("big", Zip("good"));
  ASSERT_EQ(again.status, 400);
  const Json tasks = panel_->Get("/api/progress").json()["tasks"];
  ASSERT_EQ(tasks.size(), 2u) << tasks.dump();
  EXPECT_EQ(tasks[0]["state"], "done");
  EXPECT_EQ(tasks[0]["message"], "World imported.");
  EXPECT_EQ(tasks[1]["state"], "failed");
  EXPECT_EQ(tasks[1]["message"], "world destination already exists");
}

TEST_F(ProToolsTest, WorldImportRefusesHostileArchivesLeavingNothing) {
  OpenGate();
  testing::WriteTestFile(dir_ + "/world/level.dat", "existing");
  // What follows "name:" is the entry name put to the test. The rows cover climbing out, also
  // behind a harmless "./" or "a/", absolute and drive paths, Windows device names, and parts
  // ending in a dot or space, whether file or folder.
  struct Case {
    const char* kind;
    const char* error;  // nullptr: any refusal
  } cases[] = {
      {"name:../evil.txt", "archive contains an unsafe entry"},
      {"name:a/../../evil.txt", "archive contains an unsafe entry"},
      {"name:a\\b.txt", "archive contains an unsafe entry"},
      {"name:/etc/evil.txt", "archive contains an unsafe entry"},
      {"name:C:/evil.txt", "archive contains an unsafe entry"},
      {"name:NUL", "archive contains an unsafe entry"},
      {"name:data/com1.txt", "archive contains an unsafe entry"},
      {"name:data/evil.", "archive contains an unsafe entry"},
      {"name:data./x", "archive contains an unsafe entry"},
      {"name:data/evil ", "archive contains an unsafe entry"},
      {"name:a:b", "archive contains an unsafe entry"},
      {"name:a?b", "archive contains an unsafe entry"},
      {"name:./../evil.txt", "archive contains an unsafe entry"},
      {"name:./a/../../evil.txt", "archive contains an unsafe entry"},
      {"link", "archive contains an unsafe entry"},
      {"level-folder", "ZIP must contain level.dat directly at its root"},
      {"level-nested", "ZIP must contain level.dat directly at its root"},
      {"huge", "world exceeds expanded limit"},
      {"duplicate", "archive contains the same name twice"},
      {"duplicate-case", "archive contains the same name twice"},
      {"longer", nullptr},
      {"crc", nullptr},
      {"notzip", nullptr},
  };
  // One snapshot serves all cases, so anything left by one archive shows up at that case. It also
  // holds the existing world, so a changed level.dat there would be noticed. Reusing the name
  // "fresh" depends on this too: a leftover folder would turn later errors into "world destination
  // already exists".
  const auto before = testing::FolderSnapshot(dir_);
  for (const Case& c : cases) {
    testing::HttpResult r = Import("fresh", Zip(c.kind));
    EXPECT_EQ(r.status, 400) << c.kind << " " << r.body;
    if (c.error) {
      EXPECT_EQ(r.json()["error"], c.error) << c.kind;
    }
    EXPECT_EQ(testing::FolderSnapshot(dir_), before) << c.kind;
  }
  EXPECT_FALSE(HasEntryStartingWith(panel_->data_dir(), "world-upload-"));
}

TEST_F(ProToolsTest, WorldImportOfACutBodyLeavesNothing) {
  OpenGate();
  const auto before = testing::FolderSnapshot(dir_);
  // A cut body: the connection closes before the declared length arrived.
  const std::string zip = testing::ReadTestFile(Zip("good"));
  // The header declares the full archive size but only the first half follows, so the server is
  // still waiting for bytes when the connection goes away.
  std::string raw = "POST /api/pro/world/import?name=cut HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                    "Content-Type: application/zip\r\nContent-Length: " +
                    std::to_string(zip.size()) + "\r\nConnection: close\r\n\r\n" + zip.substr(0, zip.size() / 2);
  testing::RawExchange(panel_->port(), raw, 500);
  // The panel notices the closed connection in its own time, so the upload file is polled for up
  // to 10 seconds before the folder is compared.
  ASSERT_TRUE(testing::WaitUntil([&] { return !HasEntryStartingWith(panel_->data_dir(), "world-upload-"); }, 10s));
  EXPECT_EQ(testing::FolderSnapshot(dir_), before);
}

TEST(ProToolsStart, LeftoversOfAKilledImportGoAtTheNextStart) {
  testing::HarnessOptions o = PaperFolder();
  std::string server_dir;
  // The harness runs this callback before the panel starts, so the half-finished import is already
  // there at startup. It also hands out the folder path through server_dir, which is empty until
  // then.
  o.config = [first = o.config, &server_dir](Config& c) {
    first(c);
    server_dir = c.server_dir;
    testing::WriteTestFile(c.server_dir + "/.panel-world-import-x1/level.dat", "half");
  };
  testing::PanelHarness panel(o);
  EXPECT_FALSE(StatPath(server_dir + "/.panel-world-import-x1")->exists);
  EXPECT_EQ(testing::CountInHistory(panel, "Removed an unfinished world import left by an earlier run."), 1);
}

// A switch whose configuration cannot be written changes nothing: the panel
// keeps acting on the server it had, as the file on disk still says.
TEST_F(ProToolsTest, ASwitchThatCannotBeSavedLeavesTheActiveServerAlone) {
  OpenGate();
  ASSERT_EQ(Profiles({{"action", "save"}, {"name", "home"}}).status, 200);
  const std::string other = panel_->scratch().Sub("other");
  ASSERT_TRUE(MakeDirs(other).ok());
  ASSERT_TRUE(panel_->app().config().Update([&](Config& c) { c.server_dir = other; }).ok());
  ASSERT_EQ(Profiles({{"action", "save"}, {"name", "other"}}).status, 200);
  // "home" was saved first and "other" second, so index 1 is the profile to switch to.
  const std::string other_id = ProfileList()[1]["id"];
  ASSERT_TRUE(panel_->app().config().Update([&](Config& c) { c.server_dir = dir_; }).ok());

  const std::string config_file = panel_->app().config().path();
  // Clears the injected error however the test ends, including an early return from a failed
  // ASSERT, so that it does not reach later tests in the same process.
  struct Unfail {
    ~Unfail() { InjectDurableWriteErrorForTesting("", 0); }
  } unfail;
  // Set only now, because the profile saves and configuration updates above have to succeed. From
  // here a write of the configuration file fails as if the disk were full.
  InjectDurableWriteErrorForTesting(config_file, ENOSPC);
  testing::HttpResult r = Profiles({{"action", "switch"}, {"id", other_id}});
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(panel_->app().config().Get().server_dir, dir_);
  EXPECT_EQ(panel_->Get("/api/config").json()["serverDir"], dir_);
  // Clearing the error lets the same switch succeed at the end, which shows that the 500 came from
  // the failed write and not from the profile.
  InjectDurableWriteErrorForTesting("", 0);
  EXPECT_EQ(ParseJson(testing::ReadTestFile(config_file)).value()["serverDir"], dir_);

  ASSERT_EQ(Profiles({{"action", "switch"}, {"id", other_id}}).status, 200);
  EXPECT_EQ(panel_->app().config().Get().server_dir, other);
}

// While the game server runs, switching profiles, saving in the studio and
// importing a world are refused and change nothing.
TEST(ProToolsRunning, RefusedWhileTheServerRuns) {
  REQUIRE_FAKE_PAPER_JAR();
  if (!platform::LookPath("java").ok()) SKIP_OR_FAIL_IN_CI("java is not on the PATH");
  const int game_port = testing::FindFreePortRun(1);
  testing::PanelHarness panel(testing::SupervisedPanel(game_port, [](Config& c) {
    c.server_software = "paper";
    c.minecraft_version = "1.21.4";
  }));
  const std::string dir = panel.app().config().Get().server_dir;
  testing::PrepareServerFolder(dir, game_port);
  ASSERT_EQ(panel.Post("/api/pro/bridge/install", R"({"confirm":true})").status, 200);
  ASSERT_EQ(panel.Post("/api/pro/profiles", R"({"action":"save","name":"here"})").status, 200);
  const std::string id = panel.Get("/api/pro/profiles").json()["profiles"][0]["id"];
  testing::WriteTestFile(dir + "/bukkit.yml", "a: 1\n");
  // The companion, the profile and bukkit.yml are put in place before the start, so the refusals
  // below are about the running server and not about a closed gate or a missing profile.
  ASSERT_EQ(panel.Post("/api/server/start").status, 200);
  const auto before = testing::FolderSnapshot(dir);

  // Being stopped is checked before the request's content: "PK" is no usable archive, yet the
  // answer is 409 and not 400. The switch is refused even though the profile points at the folder
  // already in use.
  struct Case {
    std::string target;
    std::string body;
    const char* error;
  } cases[] = {
      {"/api/pro/profiles", Json{{"action", "switch"}, {"id", id}}.dump(),
       "stop the active server before switching profiles"},
      {"/api/pro/studio", R"({"path":"bukkit.yml","content":"a: 2\n","expected":"a: 1\n"})",
       "stop the server before saving configuration"},
      {"/api/pro/world/import?name=w", "PK", "stop the server before importing a world"},
  };
  for (const Case& c : cases) {
    testing::HttpResult r = panel.Post(c.target, c.body);
    EXPECT_EQ(r.status, 409) << c.target << " " << r.body;
    EXPECT_EQ(r.json()["error"], c.error) << c.target;
  }
  EXPECT_EQ(testing::ReadTestFile(dir + "/bukkit.yml"), "a: 1\n");
  EXPECT_FALSE(StatPath(dir + "/w")->exists);
  (void)panel.Post("/api/server/stop");
  // The stop request's answer is ignored, so this wait is what confirms that the game process is
  // gone before the harness is torn down.
  ASSERT_TRUE(testing::WaitUntil([&] { return !panel.app().process().Running(); }));
}

}  // namespace
}  // namespace cobbleden
