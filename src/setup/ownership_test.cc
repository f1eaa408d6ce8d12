/*
 * Walks one temporary tree through the ownership rules: a plain folder, the same folder once
 * marked, a link to it, and two folders whose marker has the wrong file type. The steps build on
 * each other, as the links point at the folder and marker made first.
 */
#include "setup/ownership.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/file_util.h"

namespace cobbleden {
namespace {

TEST(Ownership, MarkerMakesAFolderOwnedAndNothingElseDoes) {
  std::string root = *MakeTempDir("owned-");
  std::string server = JoinPath(root, "server");
  ASSERT_TRUE(MakeDirs(server).ok());
  EXPECT_FALSE(IsPanelOwnedServerDir(server));
  EXPECT_FALSE(IsPanelOwnedServerDir("  "));

  ASSERT_TRUE(WriteOwnershipMarker(server).ok());
  EXPECT_TRUE(IsPanelOwnedServerDir(server));
  std::string marker = JoinPath(server, kOwnershipMarkerName);
  std::string content = *ReadFile(marker);
  EXPECT_EQ(content.rfind("Cobbleden owned server folder\ncreated=", 0), 0u);
  // The date stands for any time of that width, so the length check pins the seconds format
  // without knowing the clock.
  EXPECT_EQ(content.size(), strlen("Cobbleden owned server folder\ncreated=2024-01-01T00:00:00Z\n"));
  EXPECT_EQ(StatPath(marker)->mode, 0600u);

  // A link to an owned folder is not an owned folder.
  std::string link = JoinPath(root, "link");
  ASSERT_EQ(symlink(server.c_str(), link.c_str()), 0);
  EXPECT_FALSE(IsPanelOwnedServerDir(link));

  // A marker that is a link or a folder does not count.
  std::string other = JoinPath(root, "other");
  ASSERT_TRUE(MakeDirs(JoinPath(other, kOwnershipMarkerName)).ok());
  EXPECT_FALSE(IsPanelOwnedServerDir(other));
  std::string third = JoinPath(root, "third");
  ASSERT_TRUE(MakeDirs(third).ok());
  // The link's target is a valid marker, so only the refusal to follow it can make this fail.
  ASSERT_EQ(symlink(marker.c_str(), JoinPath(third, kOwnershipMarkerName).c_str()), 0);
  EXPECT_FALSE(IsPanelOwnedServerDir(third));

  ASSERT_TRUE(RemoveAll(root).ok());
}

}  // namespace
}  // namespace cobbleden
