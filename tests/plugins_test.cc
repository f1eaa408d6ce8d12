// Installed plugins over HTTP: listing, multipart upload streamed to disk,
// toggling and deleting, with history copies and the manifest.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/file_util.h"
#include "base/strings.h"
#include "plugins/manifest.h"
#include "support/panel_harness.h"

namespace cobbleden {
namespace {

using testing::PanelHarness;
using testing::ReadTestFile;
using testing::WriteTestFile;

// A multipart/form-data body with one part per (field, filename, content).
struct Form {
  // Holds the parts added so far, without the closing boundary, so Part can still be called after
  // Done.
  std::string body;
  // Each part begins with its boundary line and ends with the CRLF that the next boundary needs in
  // front of it. Both names go into the header unescaped, so they must not hold a quote or a line
  // break; backslashes reach the panel as they are.
  void Part(const std::string& field, const std::string& filename, const std::string& content) {
    body += "--XBOUNDARYX\r\nContent-Disposition: form-data; name=\"" + field + "\"";
    // Without the filename attribute the part is a plain form field, not a file.
    if (!filename.empty()) body += "; filename=\"" + filename + "\"";
    body += "\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
  }
  std::string Done() const { return body + "--XBOUNDARYX--\r\n"; }
};

// Every test gets its own panel and server folder. The tests write files straight to disk and
// check them over HTTP, or send requests and check the disk, so a mistake in the panel cannot hide
// behind its own answers.
class PluginsTest : public ::testing::Test {
 protected:
  PluginsTest() : panel_(testing::WithServerFolder()) {
    server_ = panel_.app().config().Get().server_dir;
    plugins_ = server_ + "/plugins";
  }

  // The boundary in the header has to be the one Form writes, or the panel finds no parts in the
  // body.
  testing::HttpResult Upload(const Form& form) {
    return testing::HttpRequest(panel_.port(), "POST", "/api/plugins/upload", form.Done(), {},
                                "multipart/form-data; boundary=XBOUNDARYX");
  }
  // The "note" field goes first, so each upload made this way also checks that the panel passes
  // over a part it does not want before it reaches "plugin".
  testing::HttpResult Upload(const std::string& filename, const std::string& content) {
    Form f;
    f.Part("note", "", "ignored");
    f.Part("plugin", filename, content);
    return Upload(f);
  }
  // Keeps the order of the answer and does not sort, because the sort order is part of what the
  // list test checks.
  std::vector<std::string> Listed() {
    const Json plugins = panel_.Get("/api/plugins").json()["plugins"];
    std::vector<std::string> out;
    for (const auto& p : plugins) out.push_back(p["name"]);
    return out;
  }
  // A history folder that does not exist gives an empty list, the same as one with no copies in
  // it.
  std::vector<std::string> History() {
    std::vector<std::string> out;
    if (DIR* d = opendir((server_ + "/.panel-history/plugins").c_str())) {
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') out.push_back(e->d_name);
      }
      closedir(d);
    }
    // readdir promises no order; sorting lets the tests pick a copy by its index.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Loads, changes and saves the whole manifest, so records from earlier calls stay. A second call
  // with the same project replaces its record.
  void Manage(const std::string& project, const std::string& filename) {
    ManagedPluginManifest m = LoadManagedPluginManifest(server_);
    ManagedPluginRecord r;
    r.project_id = project;
    r.project_title = "Title " + project;
    r.version_id = "v1";
    r.version_number = "1.0";
    r.filename = filename;
    m[project] = r;
    // A failed ASSERT here only leaves Manage; the calling test runs on and is marked as failed.
    ASSERT_TRUE(SaveManagedPluginManifest(server_, m).ok());
  }

  PanelHarness panel_;
  std::string server_;
  std::string plugins_;
};

TEST_F(PluginsTest, ListShowsPluginFilesSortedWithManifestDetails) {
  testing::HttpResult empty = panel_.Get("/api/plugins");
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "{\"plugins\":[],\"locked\":false}\n");

  WriteTestFile(plugins_ + "/gamma.jar.disabled", "g");
  WriteTestFile(plugins_ + "/Beta.jar", "b");
  WriteTestFile(plugins_ + "/alpha.jar", "a");
  WriteTestFile(plugins_ + "/Foo.JAR", "f");
  WriteTestFile(plugins_ + "/notes.txt", "n");
  ASSERT_TRUE(MakeDirs(plugins_ + "/x.jar").ok());
  // The record differs from gamma.jar.disabled in case and lacks the suffix, so the details below
  // appear only if the match ignores both.
  Manage("AANNBB", "GAMMA.jar");
  // Sorting ignores case: by plain byte order Beta.jar and Foo.JAR would come before alpha.jar.
  // The text file and the folder named x.jar are left out.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"alpha.jar", "Beta.jar", "Foo.JAR", "gamma.jar.disabled"}));
  const Json plugins = panel_.Get("/api/plugins").json()["plugins"];
  EXPECT_EQ(plugins[2]["disabled"], false);
  EXPECT_EQ(plugins[3]["disabled"], true);
  EXPECT_EQ(plugins[3]["managed"], true);
  EXPECT_EQ(plugins[3]["projectTitle"], "Title AANNBB");
  EXPECT_EQ(plugins[3]["versionNumber"], "1.0");
  // Manage sets no provider, so this value is a default of the code under test.
  EXPECT_EQ(plugins[3]["provider"], "modrinth");
  EXPECT_EQ(plugins[3]["projectId"], "AANNBB");
  // For a file without a record the keys are absent, not empty.
  EXPECT_FALSE(plugins[0].contains("projectTitle"));
  EXPECT_FALSE(plugins[0].contains("projectId"));
  EXPECT_FALSE(plugins[0].contains("provider"));
}

TEST_F(PluginsTest, UploadStoresTheJarUnderItsLastNameAndKeepsTheOldOne) {
  testing::HttpResult r = Upload("..\\x\\evil.jar", "first");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["name"], "evil.jar");
  EXPECT_EQ(ReadTestFile(plugins_ + "/evil.jar"), "first");
  // Taken as a path from the plugins folder, the name sent would have led here.
  EXPECT_FALSE(StatPath(server_ + "/x")->exists);

  WriteTestFile(plugins_ + "/Plugin.jar", "old");
  // This record must go although its case differs from the upload's; the next one names another
  // file and must stay.
  Manage("AAABBB", "plugin.JAR");
  Manage("CCCDDD", "other.jar");
  // 3 << 20 is 3 * 1,048,576 = 3,145,728 bytes.
  const std::string big(3 << 20, 'p');  // several chunks on the wire
  ASSERT_EQ(Upload("Plugin.jar", big).status, 200);
  EXPECT_EQ(ReadTestFile(plugins_ + "/Plugin.jar"), big);
  std::vector<std::string> history = History();
  // Two uploads but one copy: evil.jar replaced nothing.
  ASSERT_EQ(history.size(), 1u);
  EXPECT_TRUE(EndsWith(history[0], "__replaced__Plugin.jar")) << history[0];
  EXPECT_EQ(ReadTestFile(server_ + "/.panel-history/plugins/" + history[0]), "old");
  ManagedPluginManifest m = LoadManagedPluginManifest(server_);
  EXPECT_EQ(m.count("AAABBB"), 0u);
  EXPECT_EQ(m.count("CCCDDD"), 1u);
  EXPECT_FALSE(StatPath(plugins_ + "/Plugin.jar.panel-upload")->exists);
}

TEST_F(PluginsTest, BadUploadsChangeNothing) {
  WriteTestFile(plugins_ + "/keep.jar", "keep");
  // The record carries the name of the first refused upload, so forgetting it before the extension
  // check would show in the manifest comparison below.
  Manage("AAABBB", "readme.txt");
  const std::string manifest = ReadTestFile(ManifestPath(server_));

  testing::HttpResult r = Upload("readme.txt", "text");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["error"], "plugin upload must be a .jar file");
  // Refused as an upload, although the list does show files with this ending.
  EXPECT_EQ(Upload("a.jar.disabled", "x").json()["error"], "plugin upload must be a .jar file");
  EXPECT_EQ(Upload("..", "x").json()["error"], "plugin upload must be a .jar file");

  // The file itself would do; only the field name is wrong.
  Form no_field;
  no_field.Part("other", "x.jar", "data");
  r = Upload(no_field);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["error"], "http: no such file");

  r = panel_.Post("/api/plugins/upload", "{}");  // not a form at all
  EXPECT_EQ(r.status, 400);
  // A form cut off in the middle of the file.
  r = testing::HttpRequest(panel_.port(), "POST", "/api/plugins/upload",
                           "--XBOUNDARYX\r\nContent-Disposition: form-data; name=\"plugin\"; filename=\"cut.jar\"\r\n\r\nhalf",
                           {}, "multipart/form-data; boundary=XBOUNDARYX");
  EXPECT_GE(r.status, 400);

  EXPECT_EQ(Listed(), (std::vector<std::string>{"keep.jar"}));
  EXPECT_EQ(ReadTestFile(ManifestPath(server_)), manifest);
  EXPECT_TRUE(History().empty());
  // Reads the folder directly, since the list would not show a leftover temporary file.
  std::vector<std::string> all;
  if (DIR* d = opendir(plugins_.c_str())) {
    while (dirent* e = readdir(d)) all.push_back(e->d_name);
    closedir(d);
  }
  EXPECT_EQ(all.size(), 3u) << "only ., .. and keep.jar";
}

TEST_F(PluginsTest, ToggleAndDelete) {
  WriteTestFile(plugins_ + "/A.jar", "a");
  // The request names the wanted state instead of flipping the present one, so sending it twice is
  // harmless.
  auto toggle = [&](const std::string& name, bool disable) {
    return panel_.Post("/api/plugins/toggle", Json({{"name", name}, {"disable", disable}}).dump());
  };
  ASSERT_EQ(toggle("A.jar", true).status, 200);
  EXPECT_TRUE(StatPath(plugins_ + "/A.jar.disabled")->exists);
  EXPECT_EQ(toggle("A.jar.disabled", true).body, "{\"ok\":true}\n");  // already disabled: no change
  // With the suffix in upper case, enabling must still recognise it and cut it off.
  ASSERT_TRUE(RenamePath(plugins_ + "/A.jar.disabled", plugins_ + "/A.jar.DISABLED").ok());
  ASSERT_EQ(toggle("A.jar.DISABLED", false).status, 200);
  EXPECT_EQ(ReadTestFile(plugins_ + "/A.jar"), "a");
  EXPECT_EQ(toggle("missing.jar", true).status, 400);

  // Enabling over an existing file of the same name keeps that file first.
  WriteTestFile(plugins_ + "/A.jar.disabled", "older");
  // Both A.jar ("a") and A.jar.disabled ("older") exist now; "older" takes the name and the other
  // file moves to the history.
  ASSERT_EQ(toggle("A.jar.disabled", false).status, 200);
  EXPECT_EQ(ReadTestFile(plugins_ + "/A.jar"), "older");
  ASSERT_EQ(History().size(), 1u);

  Manage("AAABBB", "a.jar");
  testing::HttpResult r = panel_.Post("/api/plugins/delete", R"({"name":"A.jar"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(StatPath(plugins_ + "/A.jar")->exists);
  ASSERT_EQ(History().size(), 2u);
  // Index 1 is the deleted copy only because its name sorts after that of the copy made by the
  // toggle.
  EXPECT_TRUE(EndsWith(History()[1], "__deleted__A.jar"));
  EXPECT_TRUE(LoadManagedPluginManifest(server_).empty());

  r = panel_.Post("/api/plugins/delete", R"({"name":"A.jar"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_TRUE(EndsWith(r.json()["error"].get<std::string>(), "no such file or directory")) << r.body;
  EXPECT_EQ(History().size(), 2u);

  // Sits one level above the plugins folder, where ".." leads. The empty name and "." would stand
  // for the plugins folder itself, which must also survive.
  WriteTestFile(server_ + "/server.jar", "server");
  for (const char* bad : {"..", ".", "", "../", "..\\"}) {
    EXPECT_EQ(toggle(bad, true).status, 400) << bad;
    EXPECT_EQ(panel_.Post("/api/plugins/delete", Json({{"name", bad}}).dump()).status, 400) << bad;
  }
  EXPECT_EQ(ReadTestFile(server_ + "/server.jar"), "server");
  EXPECT_TRUE(StatPath(plugins_)->is_dir);
  EXPECT_EQ(panel_.Post("/api/plugins/delete", "{").status, 400);
  EXPECT_EQ(panel_.Get("/api/plugins/delete").status, 405);
}

TEST(ManifestTest, LoadSaveAndForget) {
  testing::TempDir dir;
  // A missing manifest and an unreadable one both load as empty, not as an error.
  EXPECT_TRUE(LoadManagedPluginManifest(dir.path()).empty());
  WriteTestFile(ManifestPath(dir.path()), "not json");
  EXPECT_TRUE(LoadManagedPluginManifest(dir.path()).empty());

  ManagedPluginManifest m;
  // Inserted before "aaa" to show that the saved order follows the keys. Only some fields are set:
  // projectId is written as an empty string and is not filled in from the key.
  m["zzz"].filename = "z.jar";
  m["aaa"].filename = "EssentialsX.jar";
  m["aaa"].installed_at = kZeroTime;
  ASSERT_TRUE(SaveManagedPluginManifest(dir.path(), m).ok());
  const std::string text = ReadTestFile(ManifestPath(dir.path()));
  EXPECT_TRUE(StartsWith(text, "{\n  \"plugins\": {\n    \"aaa\": {\n      \"projectId\": \"\",")) << text;
  EXPECT_TRUE(EndsWith(text, "}\n}\n"));
  EXPECT_LT(text.find("\"aaa\""), text.find("\"zzz\""));
  EXPECT_NE(text.find("\"installedAt\": \"0001-01-01T00:00:00Z\""), std::string::npos);

  struct stat before {};
  stat(ManifestPath(dir.path()).c_str(), &before);
  ASSERT_TRUE(ForgetManagedPluginByFilename(dir.path(), "nothing.jar").ok());
  EXPECT_EQ(ReadTestFile(ManifestPath(dir.path())), text);
  // Differs from the stored EssentialsX.jar by a folder, by case and by the suffix; all three must
  // be ignored for the record to be found.
  ASSERT_TRUE(ForgetManagedPluginByFilename(dir.path(), "plugins/essentialsx.JAR.disabled").ok());
  ManagedPluginManifest after = LoadManagedPluginManifest(dir.path());
  EXPECT_EQ(after.size(), 1u);
  EXPECT_EQ(after.count("zzz"), 1u);
}

}  // namespace
}  // namespace cobbleden
