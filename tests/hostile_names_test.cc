// Hostile names and paths over HTTP: a NUL byte or another control
// character in a query parameter or a JSON field never reaches the file
// system (where the host would cut the path short and act on another
// file), and names the host would take for a device are refused.
//
// The panel runs as its own process here: a request that never ends would
// otherwise keep the test's process from ever finishing, where here the
// client gives up, the test fails and the process is killed.
#include <signal.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/json_reader.h"
#include "base/strings.h"
#include "config/config.h"
#include "support/panel_harness.h"
#include "support/subprocess.h"

namespace cobbleden {
namespace {

using testing::HttpResult;
using testing::ReadTestFile;
using testing::WriteTestFile;

constexpr char kReady[] = "Cobbleden is ready at http://127.0.0.1:";
constexpr char kControlCharacters[] = "names cannot contain control characters";

class HostileNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server folder is the only folder in its parent: a walk that
    // wrongly climbs out of it keeps finding just this one folder.
    server_ = parent_.Sub("server");
    WriteTestFile(server_ + "/server.jar", jar_);
    WriteTestFile(server_ + "/server.properties", "motd=hi\n");
    WriteTestFile(server_ + "/world/level.dat", level_);
    WriteTestFile(server_ + "/world/region/r.0.0.mca", std::string(1000, 'r'));

    Config c = DefaultConfig();
    c.server_dir = server_;
    c.server_software = "paper";
    c.minecraft_version = "1.21.4";
    c.jar_file = "server.jar";
    c.first_run_done = true;
    c.panel_port = testing::FindFreePortRun(3);
    WriteTestFile(data_.Sub("config.json"), ToJson(c, 2) + "\n");

    const ServiceSettings s = testing::LoopbackOnlySettings();
    panel_ = std::make_unique<testing::Subprocess>(
        std::vector<std::string>{COBBLEDEN_BINARY, "-no-browser", "-data-dir", data_.path()},
        std::vector<std::string>{"COBBLEDEN_PAPER_API=" + s.paper_api, "COBBLEDEN_MODRINTH_API=" + s.modrinth_api,
                                 "COBBLEDEN_MODRINTH_DOWNLOAD_DOMAIN=" + s.modrinth_download_domain,
                                 "COBBLEDEN_IP_LOOKUP_URL=" + s.ip_lookup_url, "COBBLEDEN_SSDP_TARGET=" + s.ssdp_target,
                                 "COBBLEDEN_CONTACT_URL=" + s.contact_url});
    ASSERT_TRUE(panel_->WaitForStdout(kReady, 60000)) << panel_->out() << panel_->err();
    const std::string out = panel_->out();
    port_ = std::atoi(out.c_str() + out.find(kReady) + std::string(kReady).size());
    ASSERT_GT(port_, 0);
  }

  void TearDown() override {
    if (!panel_) return;
    kill(panel_->pid(), SIGKILL);
    panel_->Wait(60000);
  }

  HttpResult Get(const std::string& target) { return testing::HttpRequest(port_, "GET", target); }
  HttpResult Post(const std::string& target, const Json& body) {
    return testing::HttpRequest(port_, "POST", target, body.dump());
  }
  void OpenGate() {
    HttpResult r = Post("/api/pro/bridge/install", Json{{"confirm", true}});
    ASSERT_EQ(r.status, 200) << r.body;
  }

  testing::TempDir data_;
  testing::TempDir parent_;
  std::string server_;
  // Binary content, NUL bytes included.
  const std::string jar_ = std::string("PK\x03\x04 the server jar\0with binary\xff bytes", 38);
  const std::string level_ = std::string("\x0a\x00\x00\x1f\x8b binary level data\0\x01\x02", 26);
  std::unique_ptr<testing::Subprocess> panel_;
  int port_ = 0;
};

TEST_F(HostileNamesTest, WorldNameWithAControlCharacterIsRefusedAndTheLockStaysFree) {
  using namespace std::string_literals;
  OpenGate();
  // "..%00" once made the walk list the server folder's parent again and
  // again, for ever, holding the operation lock.
  for (const char* name : {"world%00", "world%00x", "wor%0Ald", "%01", ".%00", "..%00"}) {
    HttpResult r = Get("/api/pro/world?name="s + name);
    ASSERT_NE(r.status, 0) << name << ": no answer";
    EXPECT_EQ(r.status, 400) << name << ": " << r.body;
    EXPECT_EQ(r.json()["error"], "invalid world name") << name;
  }
  // Routes that take the operation lock still answer.
  HttpResult world = Get("/api/pro/world?name=world");
  ASSERT_EQ(world.status, 200) << world.body;
  EXPECT_EQ(world.json()["files"], 2);
  EXPECT_EQ(Get("/api/pro/studio?path=server.properties").status, 200);
}

TEST_F(HostileNamesTest, FileManagerRefusesNulAndControlCharacters) {
  using namespace std::string_literals;
  OpenGate();  // the studio reads through the file manager
  // The text after the NUL made the name look editable; the host cut it off.
  HttpResult w = Post("/api/files/write", Json{{"path", "server.jar\0.txt"s}, {"content", "replaced"}});
  EXPECT_EQ(w.status, 400) << w.body;
  EXPECT_EQ(w.json()["error"], kControlCharacters);
  EXPECT_EQ(ReadTestFile(server_ + "/server.jar"), jar_);

  HttpResult r = Get("/api/files/read?path=world/level.dat%00.txt");
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.json()["error"], kControlCharacters);
  EXPECT_FALSE(Contains(r.body, "binary level data"));

  for (const char* target : {"/api/files/list?path=world%00", "/api/files/list?path=%00",
                             "/api/files/read?path=server.properties%0A", "/api/pro/studio?path=a%00.yml"}) {
    HttpResult bad = Get(target);
    EXPECT_EQ(bad.status, 400) << target << ": " << bad.body;
    EXPECT_EQ(bad.json()["error"], kControlCharacters) << target;
  }
  HttpResult tab = Post("/api/files/write", Json{{"path", "a\tb.txt"}, {"content", "x"}});
  EXPECT_EQ(tab.status, 400) << tab.body;
  Result<FileInfo> made = StatPath(server_ + "/a\tb.txt", false);
  ASSERT_TRUE(made.ok());
  EXPECT_FALSE(made->exists);
  // Nothing was saved over, so nothing went to the history either.
  Result<FileInfo> history = StatPath(server_ + "/.panel-history", false);
  ASSERT_TRUE(history.ok());
  EXPECT_FALSE(history->exists);

  // An ordinary save still works.
  HttpResult ok = Post("/api/files/write", Json{{"path", "notes.txt"}, {"content", "fine"}});
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ReadTestFile(server_ + "/notes.txt"), "fine");
}

TEST_F(HostileNamesTest, DeviceNamesAreNoWorldNames) {
  using namespace std::string_literals;
  OpenGate();
  // Windows would open the device for any of these, on every host a
  // world folder may be moved to.
  for (const char* name : {"con", "CON", "nul", "aux", "prn", "com1", "LPT9"}) {
    // An empty archive: the name is the first thing looked at.
    HttpResult r = testing::HttpRequest(port_, "POST", "/api/pro/world/import?name="s + name,
                                        "PK\x05\x06"s + std::string(18, '\0'), {}, "application/zip");
    EXPECT_EQ(r.status, 400) << name << ": " << r.body;
    EXPECT_EQ(r.json()["error"], "invalid world name") << name;
  }
}

}  // namespace
}  // namespace cobbleden
