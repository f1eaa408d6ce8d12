// First-run setup and the Paper version list through the HTTP API, against
// the PaperMC stand-in.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/strings.h"
#include "setup/ownership.h"
#include "setup/paper.h"
#include "support/fake_papermc.h"
#include "support/panel_harness.h"

namespace cobbleden {
namespace {

using testing::FakePaperMC;
using testing::HarnessOptions;
using testing::PanelHarness;
using testing::ReadTestFile;
using testing::TestCA;

class SetupTest : public ::testing::Test {
 protected:
  SetupTest() : paper_(ca_) {}

  ServiceSettings Settings() const {
    ServiceSettings s = testing::LoopbackOnlySettings();
    s.paper_api = paper_.BaseUrl();
    s.ca_file = ca_.ca_file();
    return s;
  }

  PanelHarness& Panel(std::function<void(Config&)> config = nullptr) {
    HarnessOptions options;
    options.settings = Settings();
    options.config = std::move(config);
    panel_ = std::make_unique<PanelHarness>(options);
    return *panel_;
  }

  // Only names a path in the panel's scratch folder and creates nothing: the refusal test relies
  // on this when it checks that a refused folder does not exist.
  std::string Dir(const std::string& name) const { return panel_->scratch().Sub(name); }

  testing::HttpResult PostSetup(Json body) { return panel_->Post("/api/setup", body.dump()); }

  // A request that setup accepts as it stands. Memory and port are left out, so a test adds those
  // keys, or overwrites one such as acceptEula, to reach a single rule.
  static Json NewServer(const std::string& dir, const std::string& version = "1.21.4") {
    return Json{{"mode", "new"},    {"serverDir", dir},        {"serverName", "Cobble Town"},
                {"subtitle", "Hi"}, {"paperVersion", version}, {"acceptEula", true}};
  }

  // Which of the files a new server gets (and their temporary names) exist.
  static std::vector<std::string> Entries(const std::string& dir) {
    // The result follows the order of this list, not of the directory, so tests can compare it
    // with a fixed vector. A name outside the list, such as notes.txt, is not reported.
    std::vector<std::string> names;
    for (const char* n : {"server.jar", "server.jar.panel-download", "eula.txt", "server.properties",
                          kOwnershipMarkerName, "server.properties.tmp"}) {
      if (StatPath(JoinPath(dir, n))->exists) names.push_back(n);
    }
    return names;
  }

  TestCA ca_;
  FakePaperMC paper_;
  std::unique_ptr<PanelHarness> panel_;
};

TEST_F(SetupTest, VersionListIsStableNewestFirstAndCapped) {
  PanelHarness& panel = Panel();
  paper_.SetVersions({"1.21.4", "1.21.4-rc1", "1.20.6", "1.21", "1.21-pre2", "1.21.4", "b1.7.3"});
  testing::HttpResult r = panel.Get("/api/paper/versions");
  ASSERT_EQ(r.status, 200) << r.body;
  // Of the seven names sent, the rc, pre and b1.7.3 entries are dropped and the repeated 1.21.4 is
  // listed once. 1.21 sorts as older than 1.21.4 but newer than 1.20.6.
  EXPECT_EQ(r.body, "{\"versions\":[\"1.21.4\",\"1.21\",\"1.20.6\"]}\n");
  const testing::RecordedRequest req = paper_.RequestsTo("/v3/projects/paper").back();
  EXPECT_EQ(req.headers.find("User-Agent")->second, "Cobbleden/0.1 (https://example.invalid/cobbleden)");
  EXPECT_EQ(req.headers.find("Accept")->second, "application/json");

  std::vector<std::string> forty;
  // 1.0 to 1.39 go in oldest first. The cap must be applied after sorting, by number: the newest
  // 30 are 1.39 down to 1.10, whereas a comparison as text would put 1.9 at the front.
  for (int i = 0; i < 40; i++) forty.push_back("1." + std::to_string(i));
  paper_.SetVersions(forty);
  Json versions = panel.Get("/api/paper/versions").json()["versions"];
  ASSERT_EQ(versions.size(), 30u);
  EXPECT_EQ(versions.front(), "1.39");
  EXPECT_EQ(versions.back(), "1.10");

  EXPECT_EQ(panel.Post("/api/paper/versions").status, 405);
}

// One panel serves all the cases and each expects a different error, which also shows that the
// list is fetched anew and not kept from the case before.
TEST_F(SetupTest, MalformedVersionAnswersAre502) {
  PanelHarness& panel = Panel();
  // Valid JSON with 9 MiB of padding after a usable version. The expected "unexpected EOF" means
  // the panel stops reading before the end and refuses the cut text, instead of taking the
  // versions it has already seen.
  const std::string oversized = "{\"versions\":[\"1.21\"],\"pad\":\"" + std::string(9 << 20, 'x') + "\"}";
  struct Case {
    int status;
    std::string body;
    std::string error;
  } cases[] = {
      {500, "{\"versions\":[\"1.21\"]}", "PaperMC returned HTTP 500"},
      {302, "", "PaperMC returned HTTP 302"},
      {200, "[\"1.21\"]", "PaperMC response was not an object"},
      {200, "{\"project\":\"paper\"}", "PaperMC response did not contain versions"},
      {200, "{\"versions\":[\"1.21-rc1\",\"snapshot\"]}", "PaperMC response did not contain usable stable versions"},
      {200, "", "EOF"},
      {200, oversized, "unexpected EOF"},
  };
  // The status is judged before the body: the 500 case carries a perfectly good list and still
  // fails. The 302 is reported as an error too, not followed.
  for (const Case& c : cases) {
    paper_.SetProject(c.status, c.body);
    testing::HttpResult r = panel.Get("/api/paper/versions");
    EXPECT_EQ(r.status, 502) << c.error;
    EXPECT_EQ(r.json()["error"], c.error);
  }
}

TEST_F(SetupTest, NewServerIsDownloadedVerifiedAndMarked) {
  PanelHarness& panel = Panel();
  const std::string dir = Dir("servers/new-server");  // does not exist yet
  Json req = NewServer(dir);
  // Neither value is kept: 512 MB becomes the 4096/2048 pair and port 0 becomes 25565, as the
  // checks on the answer's config show.
  req["memoryMB"] = 512;
  req["port"] = 0;
  testing::HttpResult r = PostSetup(req);
  ASSERT_EQ(r.status, 200) << r.body;
  Json a = r.json();
  EXPECT_EQ(a["ok"], true);
  EXPECT_EQ(a["jarFile"], "server.jar");
  EXPECT_EQ(a["paperVersion"], "1.21.4");
  EXPECT_EQ(a["paperBuild"], 42);
  EXPECT_EQ(a["requiredJava"], 21);
  EXPECT_EQ(a["config"]["firstRunDone"], true);
  EXPECT_EQ(a["config"]["serverCreatedByPanel"], true);
  EXPECT_EQ(a["config"]["serverDir"], dir);
  EXPECT_EQ(a["config"]["serverSoftware"], "paper");
  EXPECT_EQ(a["config"]["minecraftVersion"], "1.21.4");
  EXPECT_EQ(a["config"]["maxMemoryMB"], 4096);
  EXPECT_EQ(a["config"]["minMemoryMB"], 2048);
  EXPECT_EQ(a["config"]["serverPort"], 25565);
  EXPECT_EQ(a["config"]["serverSubtitle"], "Hi");
  // The answer's config could be right while the panel still held the old one, so the live
  // configuration is checked as well.
  EXPECT_EQ(panel.app().config().Get().server_dir, dir);

  EXPECT_EQ(ReadTestFile(JoinPath(dir, "server.jar")),
            FakePaperMC::JarBytes("paper-1.21.4.jar", FakePaperMC::kDefaultJarSize));
  EXPECT_EQ(ReadTestFile(JoinPath(dir, "eula.txt")), "# Accepted through Cobbleden\neula=true\n");
  // Compared byte for byte: a blank first line, then the keys in alphabetical order. The server
  // name becomes the motd; the subtitle "Hi" is kept in the panel's config and does not appear
  // here.
  EXPECT_EQ(ReadTestFile(JoinPath(dir, "server.properties")),
            "\nenable-status=true\nmax-players=20\nmotd=Cobble Town\nonline-mode=true\nserver-port=25565\n");
  EXPECT_TRUE(IsPanelOwnedServerDir(dir));
  EXPECT_EQ(StatPath(JoinPath(dir, kOwnershipMarkerName))->mode, 0600u);
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"server.jar", "eula.txt", "server.properties",
                                                    kOwnershipMarkerName}));

  const testing::RecordedRequest download = paper_.RequestsTo("/downloads/").back();
  EXPECT_EQ(download.headers.find("User-Agent")->second, "Cobbleden/0.1 (https://example.invalid/cobbleden)");
  // Unlike the version list request, which asks for application/json, the jar download sends no
  // Accept header.
  EXPECT_EQ(download.headers.count("Accept"), 0u);
  // A version given by name needs one builds lookup and no search through others. The assertion
  // also guards the [0] below.
  ASSERT_EQ(paper_.RequestsTo("/v3/projects/paper/versions/").size(), 1u);
  EXPECT_EQ(paper_.RequestsTo("/v3/projects/paper/versions/")[0].path, "/v3/projects/paper/versions/1.21.4/builds");

  // The folder is no longer empty: a second run is refused.
  testing::HttpResult again = PostSetup(NewServer(dir));
  // The same four names count as an unfinished creation in the next test, where the files hold
  // "half" and the panel has not completed a setup there. Here it has, so the folder is simply not
  // empty.
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.json()["error"], "a new server must use an empty folder");
}

TEST_F(SetupTest, ACreationCutOffByAKillIsFinishedByTheNextAttempt) {
  // The returned reference is not needed, but the call is: it fills panel_ for Dir() and
  // PostSetup().
  Panel();
  // What a panel killed during the download, or after it, leaves behind;
  // anything else in the folder still makes it not empty.
  struct Case {
    std::vector<std::string> files;
    int status;
  };
  // The marker decides whose leftovers these are. With it, or with only its temporary file, the
  // creation is taken up again; a partial download without it is refused, and so is a marked
  // folder that also holds a foreign notes.txt.
  const std::vector<Case> cases = {
      {{std::string(kOwnershipMarkerName) + ".tmp"}, 200},
      {{kOwnershipMarkerName, "server.jar.panel-download"}, 200},
      {{kOwnershipMarkerName, "server.jar", "eula.txt", "server.properties.tmp"}, 200},
      {{kOwnershipMarkerName, "server.jar", "eula.txt", "server.properties"}, 200},
      {{kOwnershipMarkerName, "server.jar", "notes.txt"}, 409},
      {{"server.jar.panel-download"}, 409},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = Dir("cut-" + std::to_string(n++));
    // Every leftover holds "half", so the byte comparison of server.jar below proves that even a
    // jar under its final name was downloaded again and not trusted.
    for (const std::string& f : c.files) testing::WriteTestFile(JoinPath(dir, f), "half");
    testing::HttpResult r = PostSetup(NewServer(dir));
    EXPECT_EQ(r.status, c.status) << Join(c.files, ", ") << ": " << r.body;
    if (c.status != 200) continue;
    EXPECT_EQ(ReadTestFile(JoinPath(dir, "server.jar")), FakePaperMC::JarBytes("paper-1.21.4.jar", FakePaperMC::kDefaultJarSize));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"server.jar", "eula.txt", "server.properties",
                                                      kOwnershipMarkerName}));
  }
}

TEST_F(SetupTest, VersionChoice) {
  PanelHarness& panel = Panel();
  // " latest " is not the keyword: it is asked for as a version name.
  paper_.SetBuilds("latest", 404, "{}");
  testing::HttpResult spaced = PostSetup(NewServer(Dir("a"), " latest "));
  EXPECT_EQ(spaced.status, 502);
  EXPECT_EQ(spaced.json()["error"], "PaperMC returned HTTP 404");
  EXPECT_EQ(spaced.json()["hint"], "You can still import a server JAR if PaperMC is temporarily unavailable.");
  // The path has no spaces, so the name is trimmed for the lookup, yet the keyword was not
  // recognised: the comparison with "latest" sees the untrimmed text.
  EXPECT_EQ(paper_.RequestsTo("/v3/projects/paper/versions/").back().path,
            "/v3/projects/paper/versions/latest/builds");
  EXPECT_FALSE(panel.app().config().Get().first_run_done);

  // Blank: the newest version with a stable build.
  paper_.SetVersions({"1.21.5", "1.21.4", "1.19.4"});
  // 1.21.5 is the newest but offers only a BETA build, so the choice falls through to 1.21.4. This
  // answer stays set for the "latest" case below, where 1.21.5 fails for the same reason.
  paper_.SetBuilds("1.21.5", 200, "[{\"id\":1,\"channel\":\"BETA\"}]");
  testing::HttpResult blank = PostSetup(NewServer(Dir("b"), ""));
  ASSERT_EQ(blank.status, 200) << blank.body;
  EXPECT_EQ(blank.json()["paperVersion"], "1.21.4");

  // "latest" when every tried version fails: the last attempt's error.
  paper_.SetVersions({"1.21.5", "1.19.4"});
  paper_.SetBuilds("1.19.4", 503, "");
  testing::HttpResult none = PostSetup(NewServer(Dir("c"), "latest"));
  EXPECT_EQ(none.status, 502);
  EXPECT_EQ(none.json()["error"], "PaperMC returned HTTP 503");

  paper_.SetBuilds("1.19.4", 200, FakePaperMC::BuildsBody(9, paper_.AddJar("old.jar", {}), ""));
  testing::HttpResult old = PostSetup(NewServer(Dir("d"), "1.19.4"));
  ASSERT_EQ(old.status, 200) << old.body;
  // The Java version depends on the Minecraft version: 17 for 1.19.4 here, 21 for 1.21.4 in the
  // test of a new server.
  EXPECT_EQ(old.json()["requiredJava"], 17);
  EXPECT_EQ(old.json()["paperBuild"], 9);
}

TEST_F(SetupTest, RefusalsChangeNothing) {
  PanelHarness& panel = Panel();
  const Config before = panel.app().config().Get();
  const std::string worlds = Dir("worlds");
  testing::WriteTestFile(JoinPath(worlds, "world/level.dat"), "x");
  testing::WriteTestFile(JoinPath(worlds, "world_nether/level.dat"), "x");
  // Used twice: as a new server's folder it is refused for not being empty, as an import for
  // having no jar.
  const std::string busy = Dir("busy");
  testing::WriteTestFile(JoinPath(busy, "notes.txt"), "x");

  Json no_eula = NewServer(Dir("no-eula"));
  no_eula["acceptEula"] = false;
  Json two_lines = NewServer(Dir("two-lines"));
  // The name is written to server.properties as the motd. With the line break let through, its
  // second half would become a setting of its own and turn online-mode off.
  two_lines["serverName"] = "A\nonline-mode=false";
  Json bad_type = NewServer(Dir("bad-type"));
  bad_type["port"] = "25565";
  Json far_port = NewServer(Dir("far-port"));
  far_port["port"] = 99999;
  // This folder does not exist either, yet the expected error is about the port, so the port is
  // checked before the folder is searched for a jar.
  Json negative_port = Json{{"mode", "import"}, {"serverDir", Dir("negative-port")}, {"port", -5}};

  struct Case {
    std::string body;
    int status;
    std::string error;
    std::string hint;
  } cases[] = {
      {"", 400, "EOF", ""},
      {"{\"mode\":", 400, "unexpected EOF", ""},
      {bad_type.dump(), 400, "json: cannot unmarshal string into field setupRequest.port of type int", ""},
      {Json{{"mode", "new"}, {"serverDir", "   "}}.dump(), 400, "choose a server folder", ""},
      {no_eula.dump(), 400, "you must accept the Minecraft EULA before creating the server", ""},
      {two_lines.dump(), 400, "the server name must be a single line", ""},
      {far_port.dump(), 400, "server port must be a whole number from 1 to 65535", ""},
      {negative_port.dump(), 400, "server port must be a whole number from 1 to 65535", ""},
      {Json{{"mode", "upgrade"}, {"serverDir", Dir("odd-mode")}}.dump(), 400, "setup mode must be new or import",
       ""},
      {NewServer(worlds).dump(), 409, "this folder already contains an existing Minecraft world: world, world_nether",
       "Choose a new empty folder, or use Import Existing Server. The panel will not create a new/different Paper "
       "version over existing world data because Minecraft worlds cannot be safely downgraded."},
      {NewServer(busy).dump(), 409, "a new server must use an empty folder",
       "Choose an empty folder, or use Import Existing Server for a folder that already contains files. This "
       "safety rule lets the panel know exactly which folders it is allowed to delete later."},
      {Json{{"mode", "import"}, {"serverDir", busy}}.dump(), 400, "no server .jar was found in that folder",
       "Put your Paper/Spigot/Vanilla server JAR in the folder, or enter its filename in Advanced setup."},
  };
  // Posts the raw text instead of using PostSetup(), since the first two bodies are not complete
  // JSON. The worlds folder is also not empty, but the more specific message about worlds must
  // win.
  for (const Case& c : cases) {
    testing::HttpResult r = panel.Post("/api/setup", c.body);
    EXPECT_EQ(r.status, c.status) << c.error;
    EXPECT_EQ(r.json()["error"], c.error);
    // An absent hint reads as "", so the cases with an empty hint pass whether the key is missing
    // or blank.
    EXPECT_EQ(r.json().value("hint", ""), c.hint) << c.error;
  }
  EXPECT_FALSE(StatPath(Dir("no-eula"))->exists);
  EXPECT_FALSE(StatPath(Dir("two-lines"))->exists);
  EXPECT_FALSE(StatPath(Dir("far-port"))->exists);
  EXPECT_FALSE(StatPath(Dir("negative-port"))->exists);
  // Every refusal above must come before the first call to PaperMC.
  EXPECT_TRUE(paper_.RequestsTo("/v3/").empty());
  EXPECT_EQ(panel.app().config().Get(), before);
  EXPECT_EQ(panel.Get("/api/setup").status, 405);
}

TEST_F(SetupTest, FailedDownloadsLeaveNothingBehind) {
  PanelHarness& panel = Panel();
  const Config before = panel.app().config().Get();
  std::string broken = paper_.AddJar("broken.jar", {.size = 1 << 20, .break_halfway = true});
  std::string fine = paper_.AddJar("fine.jar", {});
  std::string missing = paper_.AddJar("missing.jar", {.status = 404});
  struct Case {
    std::string builds;
    std::string error;  // "" : only the status is checked
  } cases[] = {
      {FakePaperMC::BuildsBody(5, broken, ""), ""},
      {FakePaperMC::BuildsBody(5, fine, std::string(64, 'a')), "downloaded Paper jar failed its SHA-256 integrity check"},
      {FakePaperMC::BuildsBody(5, missing, ""), "download returned HTTP 404"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Replaces the builds of the version NewServer() asks for by default, so each case differs
    // only in the jar and checksum on offer.
    paper_.SetBuilds("1.21.4", 200, c.builds);
    const std::string dir = Dir("fail-" + std::to_string(n++));
    testing::HttpResult r = PostSetup(NewServer(dir));
    EXPECT_EQ(r.status, 502) << r.body;
    if (!c.error.empty()) {
      EXPECT_EQ(r.json()["error"], c.error);
    }
    // The ownership marker is among the names looked for, so a failed creation must take back its
    // claim on the folder as well as the partial jar.
    EXPECT_TRUE(Entries(dir).empty()) << r.body;
  }
  EXPECT_EQ(panel.app().config().Get(), before);

  // An upper-case published checksum matches.
  paper_.SetBuilds("1.21.4", 200,
                   FakePaperMC::BuildsBody(6, fine, cobbleden::ToUpper(FakePaperMC::Sha256Hex("fine.jar", 4096))));
  EXPECT_EQ(PostSetup(NewServer(Dir("fine"))).status, 200);
}

TEST_F(SetupTest, DownloadReplacesAnExistingFileOnlyWhenComplete) {
  PanelHarness& panel = Panel();
  // Calls the download directly, in the test's own process. The panel is there only because Dir()
  // needs its scratch folder.
  PaperService paper(Settings());
  const std::string dest = Dir("jars/server.jar");
  testing::WriteTestFile(dest, "old jar");
  std::string broken = paper_.AddJar("broken.jar", {.size = 256 << 10, .break_halfway = true});
  EXPECT_FALSE(paper.DownloadFile(broken, dest).ok());
  // The transfer breaks halfway through 256 KiB. The old jar survives because the bytes go to the
  // .panel-download name first and take the final name only once complete.
  EXPECT_EQ(ReadTestFile(dest), "old jar");
  EXPECT_FALSE(StatPath(dest + ".panel-download")->exists);

  std::string good = paper_.AddJar("good.jar", {.size = 300000});
  ASSERT_TRUE(paper.DownloadFile(good, dest, FakePaperMC::Sha256Hex("good.jar", 300000)).ok());
  EXPECT_EQ(ReadTestFile(dest), FakePaperMC::JarBytes("good.jar", 300000));
  EXPECT_FALSE(StatPath(dest + ".panel-download")->exists);
  (void)panel;
}

TEST_F(SetupTest, ImportAdoptsAnExistingFolder) {
  // The previous server's version must not stick to the imported one.
  PanelHarness& panel = Panel([](Config& c) {
    c.server_software = "spigot";
    c.minecraft_version = "1.8.8";
  });
  const std::string dir = Dir("existing");
  // Three candidates and no jarFile in the request: the one named after Paper is picked, ahead of
  // both server.jar and the alphabetically first a.jar.
  for (const char* jar : {"a.jar", "paper-1.21.4.jar", "server.jar"}) testing::WriteTestFile(JoinPath(dir, jar), "j");
  // The spaces around "=" and the CRLF line ends must be understood: 25570 from this file wins
  // over the 25565 in the request.
  testing::WriteTestFile(JoinPath(dir, "server.properties"), "motd=Old\r\nserver-port = 25570\r\n");
  testing::WriteTestFile(JoinPath(dir, "eula.txt"), "eula=false\n");
  // Disagrees with the jar's name on purpose: 1.21.1 from the log is kept, not 1.21.4 from the
  // file name.
  testing::WriteTestFile(JoinPath(dir, "logs/latest.log"), "[Server] Starting minecraft server version 1.21.1\n");

  testing::HttpResult r = PostSetup(Json{{"mode", "import"}, {"serverDir", " " + dir + " "}, {"port", 25565},
                                     {"memoryMB", 2048}, {"minMemoryMB", 3000}, {"serverName", "  "}});
  ASSERT_EQ(r.status, 200) << r.body;
  Json a = r.json();
  EXPECT_EQ(a["jarFile"], "paper-1.21.4.jar");
  EXPECT_EQ(a["paperVersion"], "");
  EXPECT_EQ(a["paperBuild"], 0);
  EXPECT_EQ(a["requiredJava"], 0);
  Config c = panel.app().config().Get();
  EXPECT_TRUE(c.first_run_done);
  EXPECT_FALSE(c.server_created_by_panel);
  EXPECT_EQ(c.server_dir, dir);
  EXPECT_EQ(c.server_port, 25570);
  EXPECT_EQ(c.server_software, "paper");
  EXPECT_EQ(c.minecraft_version, "1.21.1");
  EXPECT_EQ(c.server_name, "My Minecraft Server");
  EXPECT_EQ(c.max_memory_mb, 2048);
  // The requested minimum of 3000 exceeds the maximum of 2048 and is lowered to it.
  EXPECT_EQ(c.min_memory_mb, 2048);
  EXPECT_FALSE(IsPanelOwnedServerDir(dir));
  // The request did not accept the EULA, so the file must stay as it was.
  EXPECT_EQ(ReadTestFile(JoinPath(dir, "eula.txt")), "eula=false\n");
  EXPECT_EQ(ReadTestFile(JoinPath(dir, "server.properties")), "motd=Old\r\nserver-port = 25570\r\n");

  // A named jar, the EULA accepted, memory repaired and an absent port
  // defaulted (a port out of range is refused, see RefusalsChangeNothing).
  struct Case {
    int memory, min_memory, port;
    int want_max, want_min, want_port;
  } cases[] = {{512, 0, 0, 4096, 2048, 25565}, {1024, 0, 1, 1024, 1024, 1}, {8192, 600, 65535, 8192, 600, 65535}};
  // With 1024 MB the missing minimum becomes 1024, not the usual 2048, since it may not exceed the
  // maximum. 8192/600 and port 65535 are valid and pass unchanged. The memory value also gives
  // each case its own folder.
  for (const Case& k : cases) {
    const std::string other = Dir("other-" + std::to_string(k.memory));
    testing::WriteTestFile(JoinPath(other, "eula.txt"), "# old\neula=false\n");
    // The folder holds only eula.txt: a jar named in the request is accepted without being found
    // there, and its name is trimmed.
    testing::HttpResult named = PostSetup(Json{{"mode", "import"},      {"serverDir", other},        {"jarFile", " custom.jar "},
                                           {"acceptEula", true},    {"memoryMB", k.memory},      {"minMemoryMB", k.min_memory},
                                           {"port", k.port}});
    ASSERT_EQ(named.status, 200) << named.body;
    Json cfg = named.json()["config"];
    EXPECT_EQ(cfg["jarFile"], "custom.jar");
    EXPECT_EQ(cfg["maxMemoryMB"], k.want_max);
    EXPECT_EQ(cfg["minMemoryMB"], k.want_min);
    EXPECT_EQ(cfg["serverPort"], k.want_port);
    // The same panel held 1.21.1 from the import above. With no log and no version in the jar's
    // name, the key must vanish instead of keeping the old value.
    EXPECT_FALSE(cfg.contains("minecraftVersion"));
    // The file is replaced whole, so the "# old" line goes too.
    EXPECT_EQ(ReadTestFile(JoinPath(other, "eula.txt")), "eula=true\n");
  }
}

}  // namespace
}  // namespace cobbleden
