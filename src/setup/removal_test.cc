/*
 * Runs the delete checks and the deletes against real folders, symbolic links and archives, and
 * judges them by what is left on disk as well as by the returned lists. The fixture gives each
 * test its own temporary root, and its helper makes folders there with or without the ownership
 * marker. Archives come from CreateBackup, so the matching is tried on what the panel itself
 * writes.
 */
#include "setup/removal.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "backup/backups.h"
#include "base/file_util.h"
#include "setup/ownership.h"

namespace cobbleden {
namespace {

// googletest builds a new fixture object for each test, so root_ and the folders under it are not
// shared between tests.
class RemovalTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = MakeTempDir("cobbleden-removal-").value(); }
  // This also runs after a failed ASSERT in the test body, so a failing test still has its folders
  // cleared.
  void TearDown() override { RemoveAll(root_).IgnoreError(); }

  // A folder under the test root, with the marker when `owned`.
  std::string Folder(const std::string& name, bool owned) {
    std::string dir = JoinPath(root_, name);
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // that returns a string.
    EXPECT_TRUE(MakeDirs(dir).ok());
    if (owned) {
      EXPECT_TRUE(WriteOwnershipMarker(dir).ok());
    }
    return dir;
  }

  std::string root_;
};

TEST_F(RemovalTest, SamePathIgnoresCaseAndLexicalNoise) {
  EXPECT_TRUE(SamePath("/home/Ann/", "/home/ann"));
  EXPECT_TRUE(SamePath("/a/./b/../c", "/a/c"));
  // One path being a prefix of the other must not be enough.
  EXPECT_FALSE(SamePath("/a/b", "/a/bc"));
}

TEST_F(RemovalTest, RefusalsComeBeforeTheMarkerCheck) {
  // Home and data carry the marker on purpose: the marker would permit the delete, so a refusal
  // must come from the tests that run before it.
  const std::string home = Folder("home", true);
  const std::string data = Folder("data", true);
  std::string owned = Folder("owned", true);
  std::string plain = Folder("plain", false);
  std::string marker_is_folder = Folder("marker-folder", false);
  // A folder with the marker's name does not count as a marker.
  ASSERT_TRUE(MakeDirs(JoinPath(marker_is_folder, kOwnershipMarkerName)).ok());
  std::string link = JoinPath(root_, "link");
  // The link's target is itself accepted further down, so the link is refused for being a link.
  ASSERT_EQ(symlink(owned.c_str(), link.c_str()), 0);
  std::string file = JoinPath(root_, "file");
  ASSERT_TRUE(WriteFileDurably(file, "x").ok());

  // The "DATA" row differs from the data folder in case alone and is refused by comparing names,
  // before the disk is looked at. The "missing" row passes the name tests and fails at the lookup.
  // The last row is accepted because its path cleans to the owned folder.
  struct Case {
    std::string dir;
    std::string error;  // "": may be deleted
  } cases[] = {
      {"", "server folder is empty"},
      {"  ", "server folder is empty"},
      {"/", "refusing to delete a filesystem root"},
      {"/..//.", "refusing to delete a filesystem root"},
      {home, "refusing to delete the user home folder"},
      {home + "/", "refusing to delete the user home folder"},
      {data, "refusing to delete the panel data folder"},
      {JoinPath(root_, "DATA"), "refusing to delete the panel data folder"},
      {link, "server folder is not a normal directory"},
      {file, "server folder is not a normal directory"},
      {plain, "this folder does not have the panel ownership marker"},
      {marker_is_folder, "this folder does not have the panel ownership marker"},
      {JoinPath(root_, "missing"), "lstat " + JoinPath(root_, "missing") + ": no such file or directory"},
      {owned, ""},
      {owned + "/../owned/", ""},
  };
  for (const Case& c : cases) {
    Status s = ValidateOwnedDeleteTarget(c.dir, data, home);
    if (!c.error.empty()) {
      EXPECT_EQ(s.message(), c.error) << c.dir;
    } else {
      EXPECT_TRUE(s.ok()) << c.dir << ": " << s.message();
    }
  }
  // Unknown home and data folders skip those two tests.
  EXPECT_TRUE(ValidateOwnedDeleteTarget(home, "", "").ok());
}

TEST_F(RemovalTest, DeletesTheServerAndBackupsButNotThroughLinks) {
  std::string server = Folder("server", true);
  std::string outside = Folder("outside", false);
  ASSERT_TRUE(WriteFileDurably(JoinPath(outside, "keep.txt"), "keep").ok());
  // Deleting the server must remove this link without following it; keep.txt at the far end shows
  // whether that held.
  ASSERT_EQ(symlink(outside.c_str(), JoinPath(server, "world-link").c_str()), 0);
  ASSERT_TRUE(MakeDirs(JoinPath(server, "world")).ok());
  ASSERT_TRUE(WriteFileDurably(JoinPath(server, "world/level.dat"), "x").ok());
  std::string backups = Folder("data/backups", false);
  // The archive takes the marker along with the other files, which is what ties it to this server.
  Result<BackupInfo> made = CreateBackup(server, backups, "mine");
  ASSERT_TRUE(made.ok()) << made.status().message();

  Result<BackupRemoval> removal = DeleteOwnedServerAndBackups(server, JoinPath(root_, "data"), backups, "");
  ASSERT_TRUE(removal.ok()) << removal.status().message();
  EXPECT_EQ(removal->deleted, std::vector<std::string>{made->name});
  EXPECT_TRUE(removal->kept.empty());
  EXPECT_FALSE(StatPath(server)->exists);
  EXPECT_FALSE(StatPath(backups)->exists);  // nothing else was in it
  EXPECT_EQ(ReadFile(JoinPath(outside, "keep.txt")).value(), "keep");
}

// An archive counts as the server's only when it holds the server's marker
// with the same content; every other one stays, and so does the folder.
TEST_F(RemovalTest, OnlyArchivesHoldingTheServersOwnMarkerAreDeleted) {
  const std::string server = Folder("server", false);
  // The markers are written by hand, one second apart, so that the two folders are sure to differ
  // in content and in nothing else that matters here.
  ASSERT_TRUE(WriteFileDurably(JoinPath(server, kOwnershipMarkerName),
                               "Cobbleden owned server folder\ncreated=2024-05-06T07:08:09Z\n").ok());
  const std::string twin = Folder("twin", false);
  ASSERT_TRUE(WriteFileDurably(JoinPath(twin, kOwnershipMarkerName),
                               "Cobbleden owned server folder\ncreated=2024-05-06T07:08:10Z\n").ok());
  const std::string imported = Folder("imported", false);
  ASSERT_TRUE(WriteFileDurably(JoinPath(imported, "server.jar"), "jar").ok());
  const std::string backups = Folder("data/backups", false);
  std::vector<std::string> mine, theirs;
  // The server is backed up twice, so both of its archives have to be found. The twin has a marker
  // with other content and the imported folder has none, which puts one archive of each among the
  // others.
  for (const std::string& dir : {server, twin, imported, server}) {
    Result<BackupInfo> made = CreateBackup(dir, backups, "x");
    ASSERT_TRUE(made.ok()) << made.status().message();
    (dir == server ? mine : theirs).push_back(made->name);
  }
  // The damaged file is listed as a backup but cannot be read, so it belongs to the kept ones. The
  // notes are not listed at all, yet they must survive too.
  ASSERT_TRUE(WriteFileDurably(JoinPath(backups, "damaged.zip"), "PK not really").ok());
  ASSERT_TRUE(WriteFileDurably(JoinPath(backups, "notes.txt"), "the owner's").ok());
  theirs.push_back("damaged.zip");
  // Both sides are sorted before comparing, so the order of the backup list does not matter.
  std::sort(mine.begin(), mine.end());
  std::sort(theirs.begin(), theirs.end());

  // Asked before the delete, since afterwards there is no marker left to compare with.
  std::vector<std::string> found = BackupsOfOwnedServer(server, backups);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, mine);
  // Without a marker of its own a folder claims no archives, not even the one made from it.
  EXPECT_TRUE(BackupsOfOwnedServer(imported, backups).empty());

  Result<BackupRemoval> removal = DeleteOwnedServerAndBackups(server, "", backups, "");
  ASSERT_TRUE(removal.ok()) << removal.status().message();
  std::sort(removal->deleted.begin(), removal->deleted.end());
  std::sort(removal->kept.begin(), removal->kept.end());
  EXPECT_EQ(removal->deleted, mine);
  // Three names: the twin's archive, the imported one and the damaged file, the same three the
  // message below counts.
  EXPECT_EQ(removal->kept, theirs);
  for (const std::string& name : mine) EXPECT_FALSE(StatPath(JoinPath(backups, name))->exists) << name;
  for (const std::string& name : theirs) EXPECT_TRUE(StatPath(JoinPath(backups, name))->exists) << name;
  EXPECT_TRUE(StatPath(JoinPath(backups, "notes.txt"))->exists);
  EXPECT_EQ(DeletedServerMessage(*removal),
            "Minecraft server files and this server's 2 panel backups were deleted. 3 other panel backups were "
            "kept. You can create a completely fresh server now.");
  // An empty removal has neither deleted nor kept archives, so the sentence about kept ones is
  // left out.
  EXPECT_EQ(DeletedServerMessage({}),
            "Minecraft server files were deleted; there were no panel backups of this server. You can create a "
            "completely fresh server now.");
}

TEST_F(RemovalTest, RefusalDeletesNothing) {
  std::string server = Folder("server", false);
  std::string backups = Folder("backups", false);
  Result<BackupRemoval> s = DeleteOwnedServerAndBackups(server, "", backups, "");
  EXPECT_EQ(s.status().message(), "this folder does not have the panel ownership marker");
  EXPECT_TRUE(StatPath(server)->exists);
  // This folder is empty, so a delete that ran to its end would have removed it as well.
  EXPECT_TRUE(StatPath(backups)->exists);
}

}  // namespace
}  // namespace cobbleden
