/*
 * Checks which source wins when DetectServerIdentity finds several, against real files in a
 * temporary folder. Every test gets a fresh fixture whose server folder is empty and whose JAR
 * name gives no hint, then adds the configuration, files or log it needs.
 */
#include "plugins/identity.h"

#include <gtest/gtest.h>

#include "base/file_util.h"

namespace cobbleden {
namespace {

class IdentityTest : public ::testing::Test {
 protected:
  IdentityTest() : dir_(*MakeTempDir("identity-")) {
    config_.server_dir = dir_;
    config_.jar_file = "server.jar";
  }
  ~IdentityTest() override { RemoveAll(dir_).IgnoreError(); }
  void Write(const std::string& rel, const std::string& content) {
    // ASSERT_TRUE returns from the function it stands in, so this helper has to return void, and a
    // failed write ends the helper but not the calling test.
    ASSERT_TRUE(MakeDirs(DirName(JoinPath(dir_, rel))).ok());
    ASSERT_TRUE(WriteFileDurably(JoinPath(dir_, rel), content).ok());
  }

  std::string dir_;
  Config config_;
};

TEST_F(IdentityTest, PaperFilesWinOverTheConfiguration) {
  config_.server_software = "Spigot";
  EXPECT_EQ(DetectServerIdentity(config_).software, "spigot");
  Write("config/paper-global.yml", "x: 1\n");
  EXPECT_EQ(DetectServerIdentity(config_).software, "paper");
}

TEST_F(IdentityTest, JarNameAndLogAlsoTell) {
  config_.jar_file = "Paper-1.21.jar";
  EXPECT_EQ(DetectServerIdentity(config_).software, "paper");
  config_.jar_file = "server.jar";
  EXPECT_EQ(DetectServerIdentity(config_).software, "");
  // Two starts in one log: the later 1.21.1 must win, and the line between them supplies the
  // software.
  Write("logs/latest.log",
        "[10:00:00 INFO]: Starting minecraft server version 1.20.6\n"
        "[10:00:01 INFO]: This server is running Paper\n"
        "[11:00:00 INFO]: Starting minecraft server version 1.21.1\n");
  ServerIdentity id = DetectServerIdentity(config_);
  EXPECT_EQ(id.software, "paper");
  EXPECT_EQ(id.version, "1.21.1");
}

TEST_F(IdentityTest, ConfiguredVersionIsKeptAndEmptyFolderReadsNothing) {
  Write("logs/latest.log", "Starting minecraft server version 1.21.1\n");
  config_.minecraft_version = " 1.19.4 ";
  EXPECT_EQ(DetectServerIdentity(config_).version, "1.19.4");

  // An empty folder ends detection early, leaving just the trimmed, lower-cased configuration.
  Config bare;
  bare.server_dir = "";
  bare.server_software = "PAPER";
  bare.minecraft_version = "1.21";
  ServerIdentity id = DetectServerIdentity(bare);
  EXPECT_EQ(id.software, "paper");
  EXPECT_EQ(id.version, "1.21");
}

}  // namespace
}  // namespace cobbleden
