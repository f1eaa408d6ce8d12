/*
 * Tests the path functions as pure text and the durable write path on real files in a temporary
 * folder. The write tests look at both the target and the temporary sibling, since a write that is
 * given up must leave the first unchanged and the second gone.
 */
#include "base/file_util.h"
#include "platform/file_io.h"

#include <gtest/gtest.h>

namespace cobbleden {
namespace {

TEST(CleanPath, MatchesLexicalRules) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "."},           {"a/b/../c", "a/c"},  {"/a//b/./c/", "/a/b/c"}, {"../x", "../x"},
      {"/../x", "/x"},     {"a/../..", ".."},    {"plugins/../server.properties", "server.properties"},
      {"/", "/"},          {".", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.out) << c.in;
  EXPECT_EQ(BaseName("/a/b.jar"), "b.jar");
  EXPECT_EQ(DirName("/a/b.jar"), "/a");
  EXPECT_EQ(LastElementAnySeparator("..\\x\\evil.jar"), "evil.jar");
  EXPECT_EQ(LastElementAnySeparator("a/b\\c.jar"), "c.jar");
}

TEST(DurableWrite, CommitsWholeOrNothing) {
  std::string dir = *MakeTempDir("durable-");
  std::string target = JoinPath(dir, "file.txt");
  ASSERT_TRUE(WriteFileDurably(target, "one").ok());
  {
    // The inner scope ends without Commit, so the writer's destructor has to do the cleanup that
    // is checked below.
    DurableFileWriter w(target, 0644, ".part");
    ASSERT_TRUE(w.Open().ok());
    ASSERT_TRUE(w.Write("two, unfinished").ok());
    EXPECT_TRUE(StatPath(target + ".part")->exists);
  }  // abandoned
  EXPECT_FALSE(StatPath(target + ".part")->exists);
  EXPECT_EQ(*ReadFile(target), "one");
  EXPECT_EQ(SysError("open", "/x", ENOENT).message(), "open /x: no such file or directory");
  ASSERT_TRUE(RemoveAll(dir).ok());
}

TEST(DurableWrite, StaleTemporaryFileDoesNotLendItsMode) {
  std::string dir = *MakeTempDir("durable-");
  std::string target = JoinPath(dir, "secret.json");
  // The suffix ".x" keeps this write's own temporary file apart from its target, secret.json.tmp.
  // That target is the very path the next write uses as its temporary file.
  ASSERT_TRUE(WriteFileDurably(target + ".tmp", "left by a crash", 0644, ".x").ok());
  if (platform::kPermissionBits) { ASSERT_EQ(StatPath(target + ".tmp")->mode, 0644u); }
  ASSERT_TRUE(WriteFileDurably(target, "secret", 0600).ok());
  // Had the leftover file been reused with its mode, the target would show 0644 here.
  if (platform::kPermissionBits) { EXPECT_EQ(StatPath(target)->mode, 0600u); }
  EXPECT_FALSE(StatPath(target + ".tmp")->exists);
  ASSERT_TRUE(RemoveAll(dir).ok());
}

}  // namespace
}  // namespace cobbleden
