// Saves on a full file system: each one is refused with the system's own
// reason in the answer, and the file it would have replaced is untouched.
// The panel's data folder and server folder live on a small tmpfs the test
// mounts and fills; where mounting is not allowed, the file layer's write
// fails with "no space left on device" instead, as a full disk fails it.
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/dir_list.h"
#include "base/file_util.h"
#include "base/strings.h"
#include "base/write_fault.h"
#include "config/config.h"
#include "support/panel_harness.h"

namespace cobbleden {
namespace {

using testing::HttpResult;
using testing::ReadTestFile;
using testing::WriteTestFile;

constexpr char kNoSpace[] = "no space left on device";

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_ = root_.Sub("fs");
    ASSERT_TRUE(MakeDirs(fs_).ok());
    mounted_ = mount("tmpfs", fs_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") == 0;
    std::cout << (mounted_ ? "full disk: a 1 MiB tmpfs"
                           : "full disk: mounting is not allowed here (" + ErrnoText(errno) +
                                 "); the file layer fails the writes instead")
              << std::endl;
    data_ = fs_ + "/data";
    server_ = fs_ + "/server";
    Config c = DefaultConfig();
    c.server_dir = server_;
    c.server_software = "paper";
    c.minecraft_version = "1.21.4";
    WriteTestFile(data_ + "/config.json", ToJson(c, 2) + "\n");
    WriteTestFile(server_ + "/server.properties", "motd=before\n");
    WriteTestFile(server_ + "/config/a.yml", "kept: yes\n");
    WriteTestFile(server_ + "/plugins/tool.jar", "PK the old tool");
    WriteTestFile(server_ + "/world/level.dat", "the world");

    testing::HarnessOptions o;
    o.config = nullptr;  // config.json is written above, on the small file system
    o.app = [this](AppOptions& a) { a.data_dir_override = data_; };
    panel_ = std::make_unique<testing::PanelHarness>(o);
    ASSERT_GT(panel_->port(), 0);
    ASSERT_EQ(panel_->Post("/api/pro/bridge/install", R"({"confirm":true})").status, 200);
  }

  void TearDown() override {
    panel_.reset();
    InjectDurableWriteErrorForTesting("", 0);
    if (mounted_) umount2(fs_.c_str(), MNT_DETACH);
  }

  // Fills the file system to the last byte (or turns on the injected
  // failure).
  void Fill() {
    if (!mounted_) {
      InjectDurableWriteErrorForTesting(fs_ + "/", ENOSPC);
      return;
    }
    FILE* f = std::fopen((fs_ + "/filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string chunk(4096, 'f');
    while (std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size()) {
    }
    std::fclose(f);
    // Whatever fitted in part of a page is taken too.
    f = std::fopen((fs_ + "/filler2").c_str(), "wb");
    if (f) {
      while (std::fwrite("f", 1, 1, f) == 1 && std::fflush(f) == 0) {
      }
      std::fclose(f);
    }
  }

  testing::TempDir root_;
  std::string fs_, data_, server_;
  bool mounted_ = false;
  std::unique_ptr<testing::PanelHarness> panel_;
};

TEST_F(FullDisk, SavesAreRefusedWithTheReasonAndTheOldFilesStay) {
  std::string form = "--XB\r\nContent-Disposition: form-data; name=\"plugin\"; filename=\"tool.jar\"\r\n\r\nPK the new " +
                     std::string(64 << 10, 't') + "\r\n--XB--\r\n";
  Json config = panel_->Get("/api/config").json();
  config["serverName"] = "A new name";
  const Json policy = Json::parse(R"({"backupMinutes":30,"keepBackups":3,"backupDestination":"","maintenance":false,"jobs":[]})");
  struct Save {
    const char* what;
    std::string method, target, body, type;
    std::string file;  // the file the save would replace
  };
  const std::vector<Save> saves = {
      {"settings", "POST", "/api/config", config.dump(), "application/json", data_ + "/config.json"},
      {"operations policy", "PUT", "/api/pro/workspace", policy.dump(), "application/json",
       data_ + "/pro-workspace.json"},
      {"file editor", "POST", "/api/files/write", Json{{"path", "config/a.yml"}, {"content", "kept: no\n"}}.dump(),
       "application/json", server_ + "/config/a.yml"},
      {"server.properties", "POST", "/api/properties", R"({"motd":"after"})", "application/json",
       server_ + "/server.properties"},
      {"plugin upload", "POST", "/api/plugins/upload", form, "multipart/form-data; boundary=XB",
       server_ + "/plugins/tool.jar"},
  };
  std::vector<std::string> before;
  for (const Save& s : saves) before.push_back(ReadFile(s.file).value_or("(none)"));
  ASSERT_NO_FATAL_FAILURE(Fill());

  for (size_t i = 0; i < saves.size(); i++) {
    const Save& s = saves[i];
    HttpResult r = testing::HttpRequest(panel_->port(), s.method, s.target, s.body, {}, s.type);
    EXPECT_GE(r.status, 400) << s.what << ": " << r.body;
    EXPECT_TRUE(Contains(r.json().value("error", ""), kNoSpace)) << s.what << ": " << r.body;
    EXPECT_EQ(ReadFile(s.file).value_or("(none)"), before[i]) << s.what;
  }
  // A backup does not fit either; nothing half written is listed or left.
  if (mounted_) {
    HttpResult made = panel_->Post("/api/backups/create", "{}");
    EXPECT_GE(made.status, 400) << made.body;
    EXPECT_TRUE(Contains(made.json().value("error", ""), kNoSpace)) << made.body;
    EXPECT_TRUE(panel_->Get("/api/backups").json()["backups"].empty());
    Result<std::vector<DirEntry>> left = ListDir(data_ + "/backups");
    EXPECT_TRUE(!left.ok() || left->empty()) << "a partial archive stayed";
  }
  // The panel still answers and still holds the old settings.
  EXPECT_NE(panel_->Get("/api/config").json()["serverName"], "A new name");
}

}  // namespace
}  // namespace cobbleden
