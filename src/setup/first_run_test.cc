/*
 * Checks the parts of first-run setup that need no network: the Java version table and the folder
 * inspections. The folder tests work on real files in a temporary folder that the fixture makes
 * before each test and removes after it.
 */
#include "setup/first_run.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/file_util.h"

namespace cobbleden {
namespace {

TEST(RequiredJavaTest, Table) {
  struct Case {
    const char* version;
    int java;
  } cases[] = {{"", 0},        {"  ", 0},      {"26.1", 25},   {" 26.0.1 ", 25}, {"1.20", 21},
               {"1.20.6", 21}, {"1.21.4", 21}, {"1.19.4", 17}, {"1.8.8", 17},    {"27.1", 17},
               {"1", 17},      {"2.20", 17}};
  for (const Case& c : cases) EXPECT_EQ(RequiredJava(c.version), c.java) << c.version;
}

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir("cobbleden-setup-").value(); }
  void TearDown() override { RemoveAll(dir_).IgnoreError(); }
  // Creates missing parent folders too, so "world/level.dat" makes the world folder as well. The
  // ASSERTs end only this helper, not the test that called it.
  void Touch(const std::string& rel) {
    ASSERT_TRUE(MakeDirs(DirName(JoinPath(dir_, rel))).ok());
    ASSERT_TRUE(WriteFileDurably(JoinPath(dir_, rel), "x").ok());
  }
  std::string dir_;
};

TEST_F(FolderTest, FindServerJar) {
  struct Case {
    std::vector<std::string> files;
    const char* want;
  } cases[] = {
      {{"a.jar", "paper-1.21.4.jar", "server.jar"}, "paper-1.21.4.jar"},
      {{"a.jar", "Server.JAR"}, "Server.JAR"},
      {{"b.jar", "a.jar"}, "a.jar"},
      {{"notes.txt", "jar"}, ""},
      {{"paper.jar/inner.txt", "z.jar"}, "z.jar"},  // a folder named like a jar does not count
      {{}, ""},
  };
  for (const Case& c : cases) {
    // The folder is rebuilt for each case, or a paper jar left by the first would win in those
    // that follow.
    RemoveAll(dir_).IgnoreError();
    ASSERT_TRUE(MakeDirs(dir_).ok());
    for (const auto& f : c.files) Touch(f);
    EXPECT_EQ(FindServerJar(dir_), c.want);
  }
  EXPECT_EQ(FindServerJar(JoinPath(dir_, "missing")), "");
}

TEST_F(FolderTest, WorldsAndEmptiness) {
  EXPECT_TRUE(ServerDirIsEmpty(JoinPath(dir_, "missing")).value());
  EXPECT_TRUE(ServerDirIsEmpty(dir_).value());
  EXPECT_TRUE(ExistingMinecraftWorlds(dir_).empty());

  // Created against name order, so the expected list below also pins the sorting.
  Touch("world_nether/level.dat");
  Touch("world/level.dat");
  Touch("not-a-world/region/r.0.0.mca");
  ASSERT_TRUE(MakeDirs(JoinPath(dir_, "odd/level.dat")).ok());  // a folder, not a file
  // The link leads to a real world, yet "linked" must be missing from the result.
  ASSERT_EQ(symlink(JoinPath(dir_, "world").c_str(), JoinPath(dir_, "linked").c_str()), 0);
  EXPECT_EQ(ExistingMinecraftWorlds(dir_), (std::vector<std::string>{"world", "world_nether"}));
  EXPECT_FALSE(ServerDirIsEmpty(dir_).value());

  std::string file = JoinPath(dir_, "world/level.dat");
  // Being no folder is an error, unlike being missing, which counts as empty above.
  EXPECT_FALSE(ServerDirIsEmpty(file).ok());  // not a folder
}

}  // namespace
}  // namespace cobbleden
