/*
 * Tests that a FolderWalkGuard refuses a folder it has already entered and a depth past the limit.
 * The first test shares one guard across its calls, since the guard's memory of earlier folders is
 * what it checks.
 */
#include "base/folder_walk.h"

#include <gtest/gtest.h>

#include "base/file_util.h"

namespace cobbleden {
namespace {

#ifdef _WIN32
constexpr bool kIdentities = false;  // the host gives no identity here
#else
constexpr bool kIdentities = true;
#endif

TEST(FolderWalkGuard, EntersEveryFolderOnce) {
  Result<std::string> dir = MakeTempDir("walk-");
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(MakeDirs(*dir + "/a/b").ok());
  FolderWalkGuard guard;
  EXPECT_TRUE(guard.Enter(*dir, 0).ok());
  EXPECT_TRUE(guard.Enter(*dir + "/a", 1).ok());
  EXPECT_TRUE(guard.Enter(*dir + "/a/b", 2).ok());
  // The same folder under another spelling, as a loop would bring it.
  const Status again = guard.Enter(*dir + "/a/b/..", 3);
  // The host resolves "/a/b/.." to "/a", entered above, so the guard must go by identity and not
  // by text. Without identities the repeat passes.
  EXPECT_EQ(again.ok(), !kIdentities) << again.message();
  if (kIdentities) {
    EXPECT_EQ(again.message(), "folder loop at " + *dir + "/a/b/..");
  }
  EXPECT_FALSE(guard.Enter(*dir + "/missing", 1).ok());
  ASSERT_TRUE(RemoveAll(*dir).ok());
}

TEST(FolderWalkGuard, BoundsTheDepth) {
  Result<std::string> dir = MakeTempDir("walk-");
  ASSERT_TRUE(dir.ok());
  FolderWalkGuard guard;
  // The limit itself is still allowed; one more fails. The depth is only an argument, so no deep
  // tree is needed.
  EXPECT_TRUE(guard.Enter(*dir, kMaxFolderDepth).ok());
  // A new guard has not met this folder, so a refusal cannot be due to a repeat.
  FolderWalkGuard fresh;
  const Status deep = fresh.Enter(*dir, kMaxFolderDepth + 1);
  EXPECT_FALSE(deep.ok());
  EXPECT_EQ(deep.message(), "folders nested too deeply at " + *dir);
  ASSERT_TRUE(RemoveAll(*dir).ok());
}

}  // namespace
}  // namespace cobbleden
