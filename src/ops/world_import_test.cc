/*
 * Tests the world import at two levels. The name and upload-length checks are called directly with
 * accepted and refused values, while the WorldImportFolders tests run whole imports on a temporary
 * server folder with a real ZIP. Those tests replace the free-space and flush hooks of
 * WorldImportHost to force a full disk or a failed flush. They then list the server folder,
 * because a refused or failed import must leave neither a world nor a staging folder in it.
 */
#include "ops/world_import.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "backup/archive_writer.h"
#include "base/dir_list.h"
#include "base/file_util.h"

namespace cobbleden {
namespace {

TEST(WorldImport, EntryNames) {
  // Near misses of the refused names: "con-fig" only begins like a device name, and "COM10" has
  // two digits where the reserved ports have one.
  const char* safe[] = {"level.dat", "region/r.0.0.mca", "data/", "a b/c-d_e.dat", "con-fig/x", "COM10", "x.y/z"};
  for (const char* name : safe) EXPECT_TRUE(IsSafeEntryName(name)) << name;
  // Besides path escapes, these cover device names in any letter case, with extensions and below a
  // folder. The bytes c2 b9 and c2 b3 are the UTF-8 superscripts one and three, which Windows also
  // accepts as port digits.
  const char* unsafe[] = {"",       "/abs",     "../x",    "a/../../x", "a/./b", "./x",      "a//b",  "a\\b",
                          "C:/x",   "a:b",      "a<b",     "a>b",       "a\"b",  "a|b",      "a?b",   "a*b",
                          "a\tb",   "x.",       "x ",      "d./x",      "d /x",  "CON",      "nul",   "Aux.txt",
                          "prn.a.b", "d/COM1",  "lpt9.log", "conin$",   ".",     "..",       "a/..",
                          "COM0",   "d/com\xc2\xb9.dat", "LPT\xc2\xb3"};
  for (const char* name : unsafe) EXPECT_FALSE(IsSafeEntryName(name)) << name;
}

TEST(WorldImport, NamesAndUploadLengths) {
  EXPECT_TRUE(IsWorldName("my_World-2"));
  EXPECT_TRUE(IsWorldName(std::string(64, 'a')));
  for (std::string bad : {std::string(), std::string(65, 'a'), std::string("a b"), std::string("a.b"),
                          std::string("../a"), std::string("con"), std::string("NUL"), std::string("Aux"),
                          std::string("prn"), std::string("com1"), std::string("LPT9"), std::string("COM0")}) {
    EXPECT_FALSE(IsWorldName(bad)) << bad;
  }
  EXPECT_TRUE(CheckWorldUploadLength("").ok());
  // The limit itself is allowed: 2 GiB is 2 * 1024^3 = 2147483648, and the first refused length is
  // one byte more.
  EXPECT_TRUE(CheckWorldUploadLength("2147483648").ok());
  // Four ways to fail: one byte past the limit, a number too large for 64 bits, a sign that an
  // unsigned parse does not take, and digits followed by other text.
  for (const char* bad : {"2147483649", "99999999999999999999999", "-1", "12x"}) {
    Status s = CheckWorldUploadLength(bad);
    EXPECT_EQ(s.message(), "world upload failed or exceeds 2 GiB") << bad;
  }
}

// Gives each test its own root folder, holding a server folder and a two-file world archive beside
// it. The root also stands in for the data directory in the leftovers test.
class WorldImportFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDir("world-import-test-").value();
    server_ = root_ + "/server";
    // The archive's source files live inside the server folder, so "src" is expected in every
    // listing of it below.
    ASSERT_TRUE(MakeDirs(server_ + "/src/region").ok());
    ASSERT_TRUE(WriteFileDurably(server_ + "/src/level.dat", "level").ok());
    ASSERT_TRUE(WriteFileDurably(server_ + "/src/region/r.0.0.mca", std::string(70000, 'r')).ok());
    archive_ = root_ + "/world.zip";
    const int fd = open(archive_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // The declared sizes add up to 5 + 70000 = 70005 bytes, the figure the free-space test relies
    // on.
    ASSERT_TRUE(WriteArchive(fd, archive_,
                             {{server_ + "/src/level.dat", "level.dat", 5},
                              {server_ + "/src/region/r.0.0.mca", "region/r.0.0.mca", 70000}})
                    .ok());
    close(fd);
  }
  void TearDown() override { RemoveAll(root_).IgnoreError(); }
  // A folder that cannot be listed gives an empty vector, which then fails the comparison with the
  // expected names.
  std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    Result<std::vector<DirEntry>> entries = ListDir(dir);
    if (entries.ok()) {
      for (const DirEntry& e : *entries) names.push_back(e.name);
    }
    return names;
  }

  std::string root_, server_, archive_;
};

// The unpacked world is flushed to disk before it moves into place: the
// flush sees every file complete under the temporary name and the world's
// own name not yet there; a flush that fails leaves no world behind.
TEST_F(WorldImportFolders, TheWorldIsOnDiskBeforeItAppearsUnderItsName) {
  std::vector<std::string> synced;
  WorldImportHost host;
  host.sync = [&](const std::string& dir) {
    synced.push_back(dir);
    EXPECT_EQ(ReadFile(dir + "/region/r.0.0.mca").value_or(""), std::string(70000, 'r'));
    EXPECT_FALSE(StatPath(server_ + "/w")->exists);
    return Status::Ok();
  };
  ASSERT_TRUE(ImportWorldZip(server_, "w", archive_, host).ok());
  ASSERT_EQ(synced.size(), 1u);
  // The flushed folder sits directly in the server folder, so the later rename stays within one
  // directory.
  EXPECT_EQ(DirName(synced[0]), server_);
  EXPECT_EQ(ReadFile(server_ + "/w/level.dat").value(), "level");

  // Fails after both files are unpacked. ImportWorldZip turns the error into kInternal, and its
  // cleanup guard removes the staging folder on the way out.
  host.sync = [](const std::string& dir) { return SysError("sync", dir, EIO); };
  Status s = ImportWorldZip(server_, "v", archive_, host);
  EXPECT_EQ(s.code(), Code::kInternal);
  std::vector<std::string> names = Names(server_);
  std::sort(names.begin(), names.end());
  // "w" comes from the first import; neither "v" nor a staging folder may be listed.
  EXPECT_EQ(names, (std::vector<std::string>{"src", "w"}));
}

TEST_F(WorldImportFolders, DeclaredSizesAreCheckedAgainstTheFreeSpace) {
  WorldImportHost tight;
  // One byte less than the 70005 declared; the second host below offers exactly that amount, which
  // is enough because only a larger need is refused.
  tight.free_bytes = [](const std::string&) -> Result<uint64_t> { return uint64_t(70004); };
  Status s = ImportWorldZip(server_, "w", archive_, tight);
  EXPECT_EQ(s.code(), Code::kInvalid);
  EXPECT_EQ(s.message(), "not enough free disk space for this world (70005 bytes needed)");
  // The space check comes before the staging folder is made, so nothing was ever added here.
  EXPECT_EQ(Names(server_), std::vector<std::string>{"src"});

  WorldImportHost roomy;
  roomy.free_bytes = [](const std::string&) -> Result<uint64_t> { return uint64_t(70005); };
  ASSERT_TRUE(ImportWorldZip(server_, "w", archive_, roomy).ok());
  EXPECT_EQ(ReadFile(server_ + "/w/region/r.0.0.mca").value(), std::string(70000, 'r'));
  EXPECT_EQ(Names(server_), (std::vector<std::string>{"src", "w"}));
}

TEST_F(WorldImportFolders, EntryNamesAreCleanedAsRestoreCleansThem) {
  // bsdtar and others store "./level.dat"; a ".." that stays inside is
  // resolved; anything leaving the world, or a backslash, is refused.
  struct Case {
    const char* level;
    // Cleaning decides the outcome: "region/./x/../r.0.0.mca" becomes "region/r.0.0.mca" and is
    // imported, while "region/../../r.0.0.mca" becomes "../r.0.0.mca", which still leaves the
    // world and is refused.
    const char* region;
    const char* error;  // nullptr: imported
  } cases[] = {
      {"./level.dat", "./region/r.0.0.mca", nullptr},
      {"level.dat", "region/./x/../r.0.0.mca", nullptr},
      {"./level.dat", ".//region//r.0.0.mca", nullptr},
      {"./level.dat", "./../region/r.0.0.mca", "archive contains an unsafe entry"},
      {"./level.dat", "region/../../r.0.0.mca", "archive contains an unsafe entry"},
      {".\\level.dat", "region/r.0.0.mca", "archive contains an unsafe entry"},
      {"./region/level.dat", "region/r.0.0.mca", "ZIP must contain level.dat directly at its root"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level + std::string(" ") + c.region);
    const std::string archive = root_ + "/named.zip";
    // O_TRUNC matters because all cases reuse this one path.
    const int fd = open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WriteArchive(fd, archive,
                             {{server_ + "/src/level.dat", c.level, 5},
                              {server_ + "/src/region/r.0.0.mca", c.region, 70000}})
                    .ok());
    close(fd);
    // A fresh name per case, since an import into an existing folder is refused before the archive
    // is even opened.
    const std::string name = "w" + std::to_string(n++);
    // Worlds from earlier cases stay in the server folder, so a refusal is checked against the
    // listing taken just before it.
    const std::vector<std::string> before = Names(server_);
    Status s = ImportWorldZip(server_, name, archive);
    if (c.error) {
      EXPECT_EQ(s.message(), c.error);
      EXPECT_EQ(Names(server_), before);
    } else {
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(Names(server_ + "/" + name), (std::vector<std::string>{"level.dat", "region"}));
      EXPECT_EQ(ReadFile(server_ + "/" + name + "/region/r.0.0.mca").value(), std::string(70000, 'r'));
    }
  }
}

TEST_F(WorldImportFolders, LeftoversOfAKilledImportAreRemoved) {
  ASSERT_TRUE(MakeDirs(server_ + "/.panel-world-import-abc123/region").ok());
  ASSERT_TRUE(WriteFileDurably(server_ + "/.panel-world-import-abc123/level.dat", "x").ok());
  ASSERT_TRUE(WriteFileDurably(root_ + "/world-upload-xyz.zip", "partial").ok());
  ASSERT_TRUE(WriteFileDurably(root_ + "/keep.json", "{}").ok());
  // The staging folder counts once, whatever it holds, and the upload file once, giving 2.
  EXPECT_EQ(RemoveWorldImportLeftovers(server_, root_), 2);
  EXPECT_EQ(Names(server_), std::vector<std::string>{"src"});
  // "world.zip" survives because it lacks the full "world-upload-" prefix.
  EXPECT_EQ(Names(root_), (std::vector<std::string>{"keep.json", "server", "world.zip"}));
}

}  // namespace
}  // namespace cobbleden
