// The Modrinth catalog over HTTP against the loopback stand-in: search
// parameters, the identity gate, verified installs and every refusal.
#include <dirent.h>
#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/strings.h"
#include "plugins/catalog.h"
#include "plugins/manifest.h"
#include "support/fake_modrinth.h"
#include "support/panel_harness.h"

namespace cobbleden {
namespace {

using testing::FakeFile;
using testing::FakeModrinth;
using testing::FakeVersion;
using testing::HarnessOptions;
using testing::PanelHarness;
using testing::ReadTestFile;
using testing::TestCA;
using testing::WriteTestFile;

class CatalogTest : public ::testing::Test {
 protected:
  // ca_ is declared above modrinth_ so that it is already constructed when it is passed in here.
  CatalogTest() : modrinth_(ca_) {}

  // The defaults pass the identity gate; tests of the gate pass other values.
  std::unique_ptr<PanelHarness> Panel(std::string software = "paper", std::string version = "1.21.1") {
    HarnessOptions o;
    o.settings = modrinth_.Settings();
    // Captures by copy, so the function stays valid after the parameters of this call are gone.
    o.config = [=](Config& c) {
      c.server_software = software;
      c.minecraft_version = version;
    };
    auto panel = std::make_unique<PanelHarness>(o);
    // Read back from the panel's config. A second call to Panel() points both paths at the newer
    // panel's folder.
    server_ = panel->app().config().Get().server_dir;
    plugins_ = server_ + "/plugins";
    return panel;
  }

  // Everything in the plugins folder and the manifest, to compare before
  // and after a refused install.
  std::string State() {
    // Joins the sorted names and the manifest's text. A folder holding just keep.jar, with no
    // manifest, gives ".;..;keep.jar;|(none)". File contents are not included.
    std::string out;
    std::vector<std::string> names;
    if (DIR* d = opendir(plugins_.c_str())) {
      while (dirent* e = readdir(d)) names.push_back(e->d_name);
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const auto& n : names) out += n + ";";
    return out + "|" + ReadFile(ManifestPath(server_)).value_or("(none)");
  }

  // The title is sent even when empty; the project ID goes out exactly as given, so tests can send
  // blanks or malformed IDs.
  testing::HttpResult Install(PanelHarness& panel, const std::string& id, const std::string& title = "") {
    return panel.Post("/api/plugins/catalog/install", Json({{"projectId", id}, {"title", title}}).dump());
  }

  // Queries the stand-in received on a path.
  std::vector<std::string> Targets(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& r : modrinth_.requests()) {
      // The path decides the match, but the whole target is returned, so callers can compare the
      // query string too.
      if (StartsWith(r.path, prefix)) out.push_back(r.target);
    }
    return out;
  }

  TestCA ca_;
  FakeModrinth modrinth_;
  std::string server_;
  std::string plugins_;
};

TEST_F(CatalogTest, SearchSendsLimitsOffsetsAndFacets) {
  auto panel = Panel();
  // The second hit has an empty icon address, which must lead to a missing iconUrl field, not an
  // empty one. The final 2 is the total reported as totalHits.
  modrinth_.SetSearchHits(Json::array({{{"project_id", "AAAA1111"}, {"slug", "worldedit"}, {"title", "WorldEdit"},
                                        {"description", "Edit <worlds>"}, {"author", "enginehub"},
                                        {"downloads", 1234567}, {"categories", {"utility"}},
                                        {"icon_url", "https://cdn.example/icon.png"}, {"extra", true}},
                                       {{"project_id", "BBBB2222"}, {"title", "NoIcon"}, {"icon_url", ""}}}),
                          2);
  // 50 is the highest limit accepted: it is passed on here, while 51 below is not.
  testing::HttpResult r = panel->Get("/api/plugins/catalog?q=world%20edit&limit=50&offset=10");
  ASSERT_EQ(r.status, 200) << r.body;
  const Json page = r.json();
  EXPECT_EQ(page["provider"], "Modrinth");
  EXPECT_EQ(page["software"], "Paper");
  EXPECT_EQ(page["minecraftVersion"], "1.21.1");
  EXPECT_EQ(page["locked"], false);
  EXPECT_EQ(page["limit"], 50);
  EXPECT_EQ(page["offset"], 10);
  EXPECT_EQ(page["totalHits"], 2);
  EXPECT_EQ(page["plugins"][0]["projectId"], "AAAA1111");
  EXPECT_EQ(page["plugins"][0]["iconUrl"], "https://cdn.example/icon.png");
  EXPECT_FALSE(page["plugins"][1].contains("iconUrl"));
  // Looks at the raw body, because parsing the JSON would turn the escapes back into < and >.
  EXPECT_NE(r.body.find("Edit \\u003cworlds\\u003e"), std::string::npos);

  // Limits that are out of range or not numbers fall back to 24 and are not moved to the nearest
  // bound: 0, 51 and "abc" all become 24. An offset of -5 becomes 0.
  for (const char* q : {"limit=0", "limit=51", "limit=abc&offset=-5", ""}) {
    ASSERT_EQ(panel->Get(std::string("/api/plugins/catalog?") + q).status, 200);
  }
  std::vector<std::string> sent = Targets("/v2/search");
  // One request for the first search and one for each of the four queries in the loop.
  ASSERT_EQ(sent.size(), 5u);
  // Decoded, this is [["all_project_types:plugin"],["categories:paper"],["versions:1.21.1"]].
  // Modrinth requires a match in each inner list, so a hit must be a plugin, for Paper, and for
  // this exact version.
  const std::string facets =
      "facets=%5B%5B%22all_project_types%3Aplugin%22%5D%2C%5B%22categories%3Apaper%22%5D%2C%5B%22versions%3A1.21.1%22%5D%5D";
  EXPECT_EQ(sent[0], "/v2/search?" + facets + "&index=relevance&limit=50&offset=10&query=world+edit");
  // Without search words there is nothing to rank by relevance, so the order switches to
  // downloads. The empty query parameter is still sent.
  EXPECT_EQ(sent[1], "/v2/search?" + facets + "&index=downloads&limit=24&offset=0&query=");
  EXPECT_NE(sent[2].find("&limit=24&"), std::string::npos);
  EXPECT_NE(sent[3].find("&limit=24&offset=0&"), std::string::npos);
  for (const auto& r2 : modrinth_.requests()) {
    // The product name, version and following space are exactly 14 characters; the rest of the
    // header is left open.
    EXPECT_EQ(r2.headers.find("User-Agent")->second.substr(0, 14), "Cobbleden/0.1 ");
    EXPECT_EQ(r2.headers.find("Accept")->second, "application/json");
  }
}

TEST_F(CatalogTest, IdentityGateAndUpstreamFailures) {
  {
    // Each refused setup has its own block, so its panel is gone before the next one is built.
    auto panel = Panel("vanilla", "1.21.1");
    testing::HttpResult r = panel->Get("/api/plugins/catalog");
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.json()["error"], "the built-in plugin browser is for Paper servers");
    // Installing has its own wording for the same gate, so the two messages differ for one and the
    // same server.
    EXPECT_EQ(Install(*panel, "AAAA1111").json()["error"], "Paper server version could not be confirmed");
  }
  {
    // Paper passes the software check, so the empty version is what gets refused here.
    auto panel = Panel("paper", "");
    testing::HttpResult r = panel->Get("/api/plugins/catalog");
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.json()["error"], "the panel does not know this server's exact Minecraft version yet");
    EXPECT_FALSE(r.json()["hint"].get<std::string>().empty());
  }
  auto panel = Panel();
  // A 200 status is not enough: a body that is not JSON counts as an upstream failure and becomes
  // a 502 with the connection hint.
  modrinth_.SetRawApiAnswer(200, "<html>not json</html>");
  testing::HttpResult r = panel->Get("/api/plugins/catalog");
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.json()["hint"],
            "The plugin catalog uses Modrinth. Check the server computer's internet connection and try again.");
  modrinth_.SetRawApiAnswer(503, "{}");
  EXPECT_EQ(panel->Get("/api/plugins/catalog").json()["error"], "Modrinth returned HTTP 503");
  // Spaces between brackets are valid JSON, so parsing would succeed and the size is the one
  // reason left to refuse.
  modrinth_.SetRawApiAnswer(200, "[" + std::string(13 << 20, ' ') + "]");  // past the 12 MiB cap
  EXPECT_EQ(panel->Get("/api/plugins/catalog").status, 502);
}

TEST_F(CatalogTest, InstallPicksTheNewestReleaseAndSupersedesTheOldJar) {
  auto panel = Panel();
  // The sources JAR comes first in its release, so taking the first file would install the wrong
  // one. x.jar wins because it has no file type.
  FakeFile sources{"x-sources.jar", "sources", false, "sources-jar"};
  FakeFile plain{"x.jar", "JAR v2", false, std::nullopt};
  // By date the beta of June is newest but not a release, and 2.1 of 20 May is a release without
  // files. That leaves 2.0 of 1 May ahead of 1.0. The 2 at the end of its entry is what the answer
  // reports as requiredDependencies.
  modrinth_.AddProject("AAAA1111", {
      {"v3b", "3.0-beta", "beta", "2024-06-01T00:00:00Z", {{"beta.jar", "beta"}}, 0},
      {"v2", "2.0", "release", "2024-05-01T00:00:00Z", {sources, plain}, 2},
      {"v2nofiles", "2.1", "release", "2024-05-20T00:00:00Z", {}, 0},
      {"v1", "1.0", "release", "2024-01-01T00:00:00Z", {{"old.jar", "JAR v1"}}, 0},
  });
  // The project's earlier release is recorded as old.jar; a manual upload
  // of the same name as the new file is in the way.
  WriteTestFile(plugins_ + "/old.jar", "JAR v1");
  WriteTestFile(plugins_ + "/x.jar", "manual upload");
  ManagedPluginManifest m;
  // Recorded under the project ID, which is how the install learns that old.jar belongs to the
  // same project.
  m["AAAA1111"] = {"AAAA1111", "Thing", "v1", "1.0", "old.jar", "modrinth", Now()};
  ASSERT_TRUE(SaveManagedPluginManifest(server_, m).ok());

  // Blanks around the ID are dropped before it is used, and a title of blanks is stored as an
  // empty one.
  testing::HttpResult r = Install(*panel, " AAAA1111 ", "  ");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["message"], "Installed x.jar 2.0 for Paper 1.21.1");
  EXPECT_EQ(r.json()["requiredDependencies"], 2);
  EXPECT_EQ(r.json()["plugin"]["versionId"], "v2");
  EXPECT_EQ(r.json()["plugin"]["filename"], "x.jar");
  EXPECT_EQ(ReadTestFile(plugins_ + "/x.jar"), "JAR v2");
  EXPECT_FALSE(StatPath(plugins_ + "/old.jar")->exists);

  std::vector<std::string> history;
  if (DIR* d = opendir((server_ + "/.panel-history/plugins").c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') history.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(history.begin(), history.end());
  // Both displaced JARs are kept in the history folder: the manual upload that was in the way and
  // the project's earlier release.
  ASSERT_EQ(history.size(), 2u);
  // The part of the name before the reason is not checked here, so the two entries may sort either
  // way.
  EXPECT_TRUE(EndsWith(history[0], "__replaced-by-catalog__x.jar") || EndsWith(history[1], "__replaced-by-catalog__x.jar"));
  EXPECT_TRUE(EndsWith(history[0], "__superseded-by-catalog__old.jar") ||
              EndsWith(history[1], "__superseded-by-catalog__old.jar"));

  ManagedPluginManifest after = LoadManagedPluginManifest(server_);
  // The new record replaces the old one because both have the same project ID as their key.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after["AAAA1111"].filename, "x.jar");
  EXPECT_EQ(after["AAAA1111"].version_number, "2.0");
  EXPECT_EQ(after["AAAA1111"].project_title, "");

  const Json listed = panel->Get("/api/plugins").json()["plugins"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["managed"], true);
  EXPECT_EQ(listed[0]["versionNumber"], "2.0");
  EXPECT_EQ(listed[0]["provider"], "modrinth");

  std::vector<std::string> queried = Targets("/v2/project/");
  ASSERT_EQ(queried.size(), 1u);
  // The query narrows by game version and loader but says nothing about the release channel, so
  // leaving out betas is up to the panel.
  EXPECT_EQ(queried[0],
            "/v2/project/AAAA1111/version?game_versions=%5B%221.21.1%22%5D&include_changelog=false&loaders=%5B%22paper%22%5D");
}

TEST_F(CatalogTest, RefusedInstallsChangeNothing) {
  auto panel = Panel();
  // Builds a project with a single stable release, so that the file's name or the way it is served
  // is the one thing that can cause the refusal.
  auto one = [](const std::string& file, FakeFile::Serve serve) {
    FakeFile f{file, "JAR", true, std::nullopt};
    f.serve = serve;
    return std::vector<FakeVersion>{{"v1", "1.0", "release", "2024-01-01T00:00:00Z", {f}, 0}};
  };
  modrinth_.AddProject("WRONGHASH", one("a.jar", FakeFile::Serve::kWrongHash));
  modrinth_.AddProject("OTHERHOST", one("b.jar", FakeFile::Serve::kRedirectOtherHost));
  modrinth_.AddProject("PLAINHTTP", one("c.jar", FakeFile::Serve::kRedirectPlainHttp));
  modrinth_.AddProject("TOOLARGE", one("d.jar", FakeFile::Serve::kOversized));
  modrinth_.AddProject("DOTDOT", one("..", FakeFile::Serve::kNormal));
  modrinth_.AddProject("NOTJAR", one("readme.txt", FakeFile::Serve::kNormal));
  modrinth_.AddProject("BETAONLY", {{"b1", "1.0-beta", "beta", "2024-01-01T00:00:00Z", {{"e.jar", "x"}}, 0}});
  WriteTestFile(plugins_ + "/keep.jar", "keep");
  // Taken after keep.jar is written and compared after each case, so a leftover file or manifest
  // entry shows up under the ID that caused it.
  const std::string before = State();

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"WRONGHASH", "downloaded plugin failed its SHA-512 integrity check"},
      {"OTHERHOST", "refusing plugin download outside Modrinth"},
      {"PLAINHTTP", "refusing plugin download outside Modrinth"},
      {"TOOLARGE", "plugin download is unexpectedly larger than 256 MB"},
      {"DOTDOT", "the compatible release did not provide a plugin JAR"},
      {"NOTJAR", "the compatible release did not provide a plugin JAR"},
      {"BETAONLY", "this plugin has no stable Paper release for the exact Minecraft version"},
      {"MISSING1", "Modrinth returned HTTP 404"},
  };
  for (const auto& [id, error] : cases) {
    testing::HttpResult r = Install(*panel, id);
    EXPECT_EQ(r.status, 502) << id;
    EXPECT_EQ(r.json()["error"], error) << id;
    // Unlike a failed search, a failed install carries no hint, even though both answer 502.
    EXPECT_FALSE(r.json().contains("hint")) << id;
    EXPECT_EQ(State(), before) << id;
  }

  // Project IDs that cannot be Modrinth's are refused before any traffic.
  const size_t sent = modrinth_.requests().size();
  // One ID is too short, one has a hyphen and one has path characters. The unchanged request count
  // below shows that none of them was put into an upstream address.
  for (const char* id : {"ab", "abc-def", "../x"}) {
    EXPECT_EQ(Install(*panel, id).json()["error"], "invalid plugin project ID") << id;
  }
  EXPECT_EQ(modrinth_.requests().size(), sent);
  // With the server stopped, a malformed body is reported as such with 400.
  EXPECT_EQ(panel->Post("/api/plugins/catalog/install", "{").status, 400);
  EXPECT_EQ(State(), before);
}

// Just the last part of the name is used, so "../../server.jar" is installed as
// plugins/server.jar. The server's own JAR of that name, one folder up, keeps its content. A name
// of "..", which has no usable last part, is refused in the test above.
TEST_F(CatalogTest, FileNamesWithFoldersStayInThePluginsFolder) {
  auto panel = Panel();
  modrinth_.AddProject("NESTED11", {{"v1", "1.0", "release", "2024-01-01T00:00:00Z",
                                     {{"../../server.jar", "JAR"}}, 0}});
  WriteTestFile(server_ + "/server.jar", "the server");
  testing::HttpResult r = Install(*panel, "NESTED11", "Nested");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(ReadTestFile(plugins_ + "/server.jar"), "JAR");
  EXPECT_EQ(ReadTestFile(server_ + "/server.jar"), "the server");
}

TEST_F(CatalogTest, StandInFindsVersionsByFileHash) {
  modrinth_.AddProject("HASHED11", {{"h1", "1.2.3", "release", "2024-01-01T00:00:00Z", {{"h.jar", "hashed jar"}}, 0}});
  ModrinthClient client(modrinth_.Settings());
  // The lookup key is the SHA-512 of the file's contents; its name plays no part.
  Result<Json> found =
      client.GetJson(modrinth_.ApiBase() + "/version_file/" + testing::Sha512Hex("hashed jar") + "?algorithm=sha512");
  ASSERT_TRUE(found.ok()) << found.status().message();
  Result<ModrinthVersion> v = ReadModrinthVersion(*found);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->id, "h1");
  EXPECT_EQ(v->project_id, "HASHED11");
  EXPECT_EQ(v->version_number, "1.2.3");
  // No project here has a file with these contents, so the lookup ends in the same 404 text as an
  // unknown project.
  EXPECT_EQ(client.GetJson(modrinth_.ApiBase() + "/version_file/" + testing::Sha512Hex("other")).status().message(),
            "Modrinth returned HTTP 404");
}

TEST(ModrinthChoiceTest, FilePreferenceAndDownloadAddresses) {
  ModrinthVersion v;
  // Neither file is marked primary, so the choice falls to the one without a type, although it is
  // listed second.
  v.files = {{{}, "u1", "x-sources.jar", false, 1, "sources-jar"}, {{}, "u2", "x.jar", false, 1, std::nullopt}};
  EXPECT_EQ(ChoosePluginFile(v)->filename, "x.jar");
  // The primary mark outweighs both list order and file type, and the extension is matched without
  // regard to case.
  v.files.push_back({{}, "u3", "main.JAR", true, 1, "whatever"});
  EXPECT_EQ(ChoosePluginFile(v)->filename, "main.JAR");
  v.files = {{{}, "u1", "x-sources.jar", false, 1, ""}};  // an empty type is still a type
  // With a single JAR left, it is chosen despite having a type, so a type lowers a file's rank but
  // does not rule it out.
  EXPECT_EQ(ChoosePluginFile(v)->filename, "x-sources.jar");

  ServiceSettings s;
  // The domain covers the host itself and its subdomains, and both scheme and host are compared
  // without regard to case. An explicit port 443 is accepted.
  s.modrinth_download_domain = "modrinth.com";
  ModrinthClient client(s);
  EXPECT_TRUE(client.VerifyDownloadUrl("https://cdn.modrinth.com/data/x.jar").ok());
  EXPECT_TRUE(client.VerifyDownloadUrl("HTTPS://MODRINTH.COM:443/x.jar").ok());
  // Covers a wrong scheme twice, a host that merely ends in the same letters without a dot before
  // them, and one that has the domain at its front. A plain prefix or suffix comparison would let
  // one of the two hosts through.
  for (const char* bad : {"http://cdn.modrinth.com/x.jar", "https://evilmodrinth.com/x.jar",
                          "https://modrinth.com.evil.io/x.jar", "ftp://modrinth.com/x.jar"}) {
    EXPECT_EQ(client.VerifyDownloadUrl(bad).message(), "refusing plugin download outside Modrinth") << bad;
  }
  // An address that cannot be parsed gets its own message, apart from the one for a wrong host or
  // scheme.
  EXPECT_EQ(client.VerifyDownloadUrl("::not a url::").message(), "plugin download URL is invalid");
}

}  // namespace
}  // namespace cobbleden
