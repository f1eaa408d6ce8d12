/*
 * Checks which paths SafeServerPath refuses, and that listing, reading and saving pass the same
 * refusal on. Each test gets its own temporary server folder holding a jar and a world file,
 * removed afterwards. What is expected for device names depends on the platform the test is built
 * for.
 */
#include "files/server_files.h"

#include <gtest/gtest.h>

#include <string>

#include "base/file_util.h"

namespace cobbleden {
namespace {


#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

constexpr char kControl[] = "names cannot contain control characters";
constexpr char kHostRefuses[] = "this name cannot be used for a file or folder";

class ServerFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace std::string_literals;
    Result<std::string> dir = MakeTempDir("server-files-");
    ASSERT_TRUE(dir.ok());
    root_ = *dir;
    ASSERT_TRUE(MakeDirs(root_ + "/world").ok());
    // The s suffix makes a std::string that keeps the NUL; a plain literal would end there and
    // store only "jar bytes".
    ASSERT_TRUE(WriteFileDurably(root_ + "/server.jar", "jar bytes\0\x01"s).ok());
    ASSERT_TRUE(WriteFileDurably(root_ + "/world/level.dat", "level\0data"s).ok());
  }
  // A failed clean-up is ignored, so it cannot fail a test that passed.
  void TearDown() override { RemoveAll(root_).IgnoreError(); }

  std::string root_;
};

TEST_F(ServerFilesTest, ControlCharactersAreRefusedBeforeTheHostSeesThePath) {
  using namespace std::string_literals;
  // Cut at the NUL, each of these would name a file or folder that exists.
  for (const std::string& rel : {"..\0"s, "a\0.txt"s, "server.jar\0.txt"s, "world/level.dat\0.txt"s, "world\0"s,
                                 "\0"s, "\x01"s, "world/\x1f"s, "notes\n.txt"s, "x\x7f.yml"s}) {
    Result<std::string> path = SafeServerPath(root_, rel);
    // Prints the length, since the text itself holds control characters.
    ASSERT_FALSE(path.ok()) << rel.size();
    EXPECT_EQ(path.status().message(), kControl);
    EXPECT_EQ(ReadServerText(root_, rel).status().message(), kControl);
    EXPECT_EQ(ListServerFiles(root_, rel).status().message(), kControl);
    const Status write = WriteServerText(root_, rel, "replaced");
    EXPECT_EQ(write.code(), Code::kInvalid);
    EXPECT_EQ(write.message(), kControl);
  }
  Result<std::string> jar = ReadFile(root_ + "/server.jar");
  ASSERT_TRUE(jar.ok());
  EXPECT_EQ(*jar, "jar bytes\0\x01"s);
  // WriteServerText makes this folder just before it copies an old version, so its absence shows
  // that no save got as far as that step.
  Result<FileInfo> history = StatPath(root_ + "/.panel-history");
  ASSERT_TRUE(history.ok());
  EXPECT_FALSE(history->exists);
}

TEST_F(ServerFilesTest, NamesTheHostTakesForADevice) {
  using namespace std::string_literals;
  // Refused where the host would open a device or trim the name (Windows);
  // elsewhere they are ordinary names.
  for (const std::string& rel : {"con"s, "CON.txt"s, "com\xc2\xb9"s, "lpt9.log"s, "aux "s, "nul."s,
                                 "plugins/PRN/config.yml"s, "server.jar:x.txt"s, "logs/COM3.log"s}) {
    Result<std::string> path = SafeServerPath(root_, rel);
    EXPECT_EQ(path.ok(), !kWindows) << rel;
    if (kWindows) {
      EXPECT_EQ(path.status().message(), kHostRefuses) << rel;
    }
  }
  // Accepted on either host: "plugins/.." is cleaned away before the elements are checked, and
  // CONSOLE and COM10 only begin like device names.
  for (const std::string& rel : {""s, "."s, "world"s, "plugins/../server.properties"s, "CONSOLE.txt"s, "COM10"s}) {
    EXPECT_TRUE(SafeServerPath(root_, rel).ok()) << rel;
  }
}

}  // namespace
}  // namespace cobbleden
