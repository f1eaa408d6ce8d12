// The file manager over HTTP: confinement to the server folder (lexical and
// through links), listing order, the editor's limits and history copies.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_util.h"
#include "base/strings.h"
#include "http/client.h"
#include "support/panel_harness.h"

namespace cobbleden {
namespace {

using testing::PanelHarness;
using testing::ReadTestFile;
using testing::WriteTestFile;

// GoogleTest builds a new fixture for each test, so every test gets its own panel and server
// folder. Files are planted and inspected directly on disk through server_, while the helpers go
// through the HTTP API.
class FilesTest : public ::testing::Test {
 protected:
  FilesTest() : panel_(testing::WithServerFolder()) {
    server_ = panel_.app().config().Get().server_dir;
    // The tests count on this file: it appears in the listing, and its text is the first history
    // copy.
    WriteTestFile(server_ + "/server.properties", "motd=hi\n");
  }

  testing::HttpResult Read(const std::string& path) {
    // Escaped so that dots, slashes and backslashes reach the panel as part of the value and are
    // judged there.
    return panel_.Get("/api/files/read?path=" + http::UrlEscape(path, true));
  }
  testing::HttpResult List(const std::string& path) {
    return panel_.Get("/api/files/list?path=" + http::UrlEscape(path, true));
  }
  testing::HttpResult Write(const std::string& path, const std::string& content) {
    return panel_.Post("/api/files/write", Json({{"path", path}, {"content", content}}).dump());
  }
  std::vector<std::string> History() {
    std::vector<std::string> out;
    Result<FileInfo> dir = StatPath(server_ + "/.panel-history");
    // Before the first copy is made the folder may not exist, and listing it would give an error
    // without "files". That case is reported as no copies.
    if (!dir.ok() || !dir->exists) return out;
    auto listed = List(".panel-history").json()["files"];
    for (const auto& f : listed) out.push_back(f["name"]);
    return out;
  }

  PanelHarness panel_;
  std::string server_;
};

TEST_F(FilesTest, ListsFoldersFirstThenNamesIgnoringCase) {
  WriteTestFile(server_ + "/b.txt", "b");
  WriteTestFile(server_ + "/A.txt", "a");
  WriteTestFile(server_ + "/z/inner.yml", "x: 1");
  WriteTestFile(server_ + "/plugins/x.jar", "jar");
  testing::HttpResult r = panel_.Get("/api/files/list");
  ASSERT_EQ(r.status, 200) << r.body;
  std::vector<std::string> names;
  const Json files = r.json()["files"];
  for (const auto& f : files) names.push_back(f["name"]);
  // Sorted by name alone, z would come last; it stands before A.txt because folders form the first
  // group. The files inside z and plugins do not appear, as a listing covers one level.
  EXPECT_EQ(names, (std::vector<std::string>{"plugins", "z", "A.txt", "b.txt", "server.properties"}));
  // Index 1 is the folder z.
  EXPECT_EQ(r.json()["files"][1]["isDir"], true);
  EXPECT_EQ(r.json()["files"][1]["editable"], true);

  r = List("plugins");
  ASSERT_EQ(r.status, 200);
  // The path is relative to the server folder and not to the folder listed, so it can be passed
  // straight to a read.
  EXPECT_EQ(r.json()["files"][0]["path"], "plugins/x.jar");
  EXPECT_EQ(r.json()["files"][0]["editable"], false);
  EXPECT_EQ(List("server.properties").status, 400);  // not a folder
}

TEST_F(FilesTest, PathsThatLeaveTheFolderAreRefused) {
  // The second path shows that a backslash counts as a separator. The third goes one level down
  // and two up, ending one above the server folder although it begins inside.
  for (const char* path : {"../x.txt", "..\\x.txt", "plugins/../../x.txt"}) {
    EXPECT_EQ(Read(path).json()["error"], "path leaves the Minecraft server folder") << path;
    EXPECT_EQ(Write(path, "x").json()["error"], "path leaves the Minecraft server folder") << path;
  }
  EXPECT_EQ(List("..").json()["error"], "path leaves the Minecraft server folder");
  // One level down, one up, then the file: the path never rises above the server folder, so ".."
  // alone is no reason to refuse. The answer repeats the path as it was asked, not a shortened
  // form.
  testing::HttpResult ok = Read("plugins/../server.properties");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json()["content"], "motd=hi\n");
  EXPECT_EQ(ok.json()["path"], "plugins/../server.properties");

  // Links: one that leaves the folder is refused for listing, reading and
  // writing below it; one that stays inside is followed.
  testing::TempDir outside;
  WriteTestFile(outside.path() + "/secret.txt", "secret");
  ASSERT_EQ(symlink(outside.path().c_str(), (server_ + "/out").c_str()), 0);
  // symlink does not need its target to exist, so the link can be made before the config folder
  // is.
  ASSERT_EQ(symlink((server_ + "/config").c_str(), (server_ + "/cfg").c_str()), 0);
  WriteTestFile(server_ + "/config/paper.yml", "a: 1\n");
  // The message differs from the one for "..", which shows that the refusal came from following
  // the link and not from the text of the path.
  EXPECT_EQ(List("out").json()["error"], "symlink leaves the Minecraft server folder");
  EXPECT_EQ(Read("out/secret.txt").json()["error"], "symlink leaves the Minecraft server folder");
  EXPECT_EQ(Write("out/new.txt", "x").json()["error"], "symlink leaves the Minecraft server folder");
  // An error answer alone would not prove that nothing was written, so the outside folder is
  // checked too.
  EXPECT_FALSE(StatPath(outside.path() + "/new.txt")->exists);
  EXPECT_EQ(Read("cfg/paper.yml").json()["content"], "a: 1\n");
  ASSERT_EQ(Write("cfg/paper.yml", "a: 2\n").status, 200);
  // Read by its real path: the save went through the link into config.
  EXPECT_EQ(ReadTestFile(server_ + "/config/paper.yml"), "a: 2\n");
}

TEST_F(FilesTest, SavesKeepHistoryCopies) {
  testing::HttpResult r = Write("server.properties", "motd=one\n");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["history"], "A previous copy was saved in .panel-history.");
  ASSERT_EQ(Write("server.properties", "motd=two\n").status, 200);
  EXPECT_EQ(ReadTestFile(server_ + "/server.properties"), "motd=two\n");
  std::vector<std::string> history = History();
  // A save copies the text it replaces, so two saves leave "hi" and "one", while "two" exists only
  // in the file itself.
  ASSERT_EQ(history.size(), 2u);
  std::vector<std::string> contents;
  for (const auto& h : history) {
    EXPECT_TRUE(EndsWith(h, "__server.properties")) << h;
    // Compares length alone: 19 characters of time stamp, 2 underscores and 17 of file name make
    // 38.
    EXPECT_EQ(h.size(), std::string("YYYYMMDD-hhmmss.mmm__server.properties").size()) << h;
    contents.push_back(ReadTestFile(server_ + "/.panel-history/" + h));
    // Zeroed first, so a failing stat leaves mode 0 and the check below fails instead of reading
    // garbage.
    struct stat st {};
    stat((server_ + "/.panel-history/" + h).c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // Sorted so that the comparison does not depend on the order in which the copies are listed.
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"motd=hi\n", "motd=one\n"}));

  // A new file in an existing folder: created, no history copy.
  ASSERT_EQ(Write("plugins/Essentials/config.yml", "x").status, 400);  // folder missing
  ASSERT_TRUE(MakeDirs(server_ + "/plugins/Essentials").ok());
  ASSERT_EQ(Write("plugins/Essentials/config.yml", "x: 1\n").status, 200);
  EXPECT_EQ(History().size(), 2u);
  ASSERT_EQ(Write("plugins\\Essentials\\config.yml", "x: 2\n").status, 200);
  history = History();
  // The backslash path reached the same file, so this second save had an old text to keep.
  // Separators become "__" in the copy's name. Exactly one is expected, because creating the file
  // made no copy.
  EXPECT_EQ(std::count_if(history.begin(), history.end(),
                          [](const std::string& h) { return EndsWith(h, "__plugins__Essentials__config.yml"); }),
            1);
  EXPECT_FALSE(StatPath(server_ + "/plugins/Essentials/config.yml.panel-tmp")->exists);
}

TEST_F(FilesTest, EditorRefusals) {
  WriteTestFile(server_ + "/server.jar", "jar");
  ASSERT_TRUE(MakeDirs(server_ + "/logs").ok());
  EXPECT_EQ(Read("server.jar").json()["error"], "this file type is not opened in the text editor");
  EXPECT_EQ(Write("server.jar", "x").json()["error"], "this file type is not editable");
  EXPECT_EQ(Read("logs").json()["error"], "cannot edit a folder");
  WriteTestFile(server_ + "/README", "read me");
  // README has no extension and is refused just like the jar, even though its content is plain
  // text.
  EXPECT_EQ(Read("README").json()["error"], "this file type is not opened in the text editor");
  // What is not there is said plainly, without the host's path.
  struct Missing {
    // The requests run while the array is being filled, in the order written, and the loop below
    // merely compares the stored answers. Reads and listings of something absent expect 404; a
    // write into a missing folder expects 400.
    testing::HttpResult answer;
    int status;
    const char* error;
  } missing[] = {
      {Read("missing.txt"), 404, "this file does not exist"},
      {Read("plugins/Nope/config.yml"), 404, "this file does not exist"},
      {List("plugins/Nope"), 404, "this folder does not exist"},
      {List("server.jar"), 400, "this is a file, not a folder"},
      {Write("plugins/Nope/config.yml", "x"), 400, "the folder for this file does not exist"},
  };
  for (const Missing& m : missing) {
    EXPECT_EQ(m.answer.status, m.status) << m.answer.body;
    EXPECT_EQ(m.answer.json()["error"], m.error) << m.answer.body;
  }
  EXPECT_EQ(panel_.Post("/api/files/write", "{").status, 400);
  // Reading is refused for POST with 405, before any path has been given.
  EXPECT_EQ(panel_.Post("/api/files/read").status, 405);

  // Exactly 3 MiB passes both ways; one byte more is refused by both.
  const std::string limit(3 << 20, 'a');
  ASSERT_EQ(Write("big.txt", limit).status, 200);
  testing::HttpResult read = Read("big.txt");
  ASSERT_EQ(read.status, 200);
  EXPECT_EQ(read.json()["content"].get<std::string>().size(), limit.size());
  EXPECT_EQ(Write("big.txt", limit + "a").json()["error"], "file is larger than the 3 MB editor limit");
  // Placed on disk directly, since the panel itself would not save a file of this size.
  WriteTestFile(server_ + "/bigger.txt", limit + "a");
  EXPECT_EQ(Read("bigger.txt").json()["error"], "file is larger than the 3 MB editor limit");
}

}  // namespace
}  // namespace cobbleden
