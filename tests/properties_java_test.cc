// server.properties as the game reads it: values written through the API,
// and files written by hand, read back by a real java.util.Properties (the
// fake Paper server's reader, which reads the file as the game does).
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/process.h"
#include "support/game_server.h"
#include "support/panel_harness.h"
#include "support/subprocess.h"

namespace cobbleden {
namespace {

using testing::HarnessOptions;
using testing::PanelHarness;
using testing::ReadTestFile;
using testing::WriteTestFile;
using Map = std::map<std::string, std::string>;

std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// What Java's reader finds in the file, or an error text.
Map JavaReads(const std::string& path, std::string* error) {
  testing::Subprocess probe({platform::LookPath("java").value(), "-cp", testing::FakePaperJar(),
                             "dev.cobbleden.fakepaper.PropertiesProbe", path});
  // A bound on a hung JVM only; the verdict is the output.
  const int code = probe.Wait(300000);
  if (code != 0) {
    *error = "probe exit " + std::to_string(code) + ": " + probe.err();
    return {};
  }
  Map out;
  std::istringstream lines(probe.out());
  for (std::string key, value; lines >> key >> value;) out[Unhex(key.substr(1))] = Unhex(value.substr(1));
  return out;
}

Map PanelReads(PanelHarness& panel) {
  Map out;
  Json got = panel.Get("/api/properties").json();
  for (auto it = got.begin(); it != got.end(); ++it) out[it.key()] = it.value().get<std::string>();
  return out;
}

class PropertiesJavaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_FAKE_PAPER_JAR();
    if (!platform::LookPath("java").ok()) SKIP_OR_FAIL_IN_CI("java is not on the PATH");
    HarnessOptions options;
    options.config = [](Config& c) { c.first_run_done = true; };
    panel_ = std::make_unique<PanelHarness>(options);
    const std::string dir = panel_->app().config().Get().server_dir;
    ASSERT_TRUE(MakeDirs(dir).ok());
    path_ = JoinPath(dir, "server.properties");
  }

  std::unique_ptr<PanelHarness> panel_;
  std::string path_;
};

TEST_F(PropertiesJavaTest, HostileValuesReachTheGameAsGiven) {
  const std::string owner =
      "#Minecraft server properties\n"
      "max-players=10\n"
      "motd=old\n"
      "white-list=true\n"
      "spawn-protection=16\n";
  WriteTestFile(path_, owner);
  const Map hostile = {
      {"motd", "Welcome to C:\\"},
      {"level-name", "  spaced  "},
      {"only-blanks", "   "},
      {"empty", ""},
      {"comment-like", "#hash !bang"},
      {"separators", "A=B:C = D"},
      {"line-breaks", "first\nonline-mode=false\r\nthird\rfourth"},
      {"controls", "tab\there\fform\x01" "bell\x7f" "del"},
      {"text",
       "Gr\xc3\xbc\xc3\x9f" "e \xe4\xbd\xa0\xe5\xa5\xbd \xe2\x98\x83 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa7" "6gold"},
      {"literal-escapes", "\\u0041 \\n \\\\ \\"},
      {"two-backslashes", "ends \\\\"},
      {"odd key:with=no", "x"},
      {" padded key ", "y"},
      {"#not-a-comment", "z"},
      {"schl\xc3\xbc" "ssel", "\xc3\xa9"},
  };
  Json body = Json::object();
  for (const auto& [key, value] : hostile) body[key] = value;
  // A key with "=" or that starts like a comment is refused as a whole.
  body.erase("odd key:with=no");
  body.erase("#not-a-comment");
  ASSERT_EQ(panel_->Post("/api/properties", body.dump()).status, 200);

  Map expected = {{"max-players", "10"}, {"white-list", "true"}, {"spawn-protection", "16"}};
  for (auto it = body.begin(); it != body.end(); ++it) expected[it.key()] = it.value().get<std::string>();
  std::string error;
  EXPECT_EQ(JavaReads(path_, &error), expected) << error << "\n" << ReadTestFile(path_);
  EXPECT_EQ(PanelReads(*panel_), expected);
  // The owner's other lines are kept as written.
  const std::string file = ReadTestFile(path_);
  EXPECT_TRUE(StartsWith(file, "#Minecraft server properties\nmax-players=10\n")) << file;
  EXPECT_NE(file.find("\nwhite-list=true\nspawn-protection=16\n"), std::string::npos) << file;
}

TEST_F(PropertiesJavaTest, HandWrittenFilesReadAsTheGameReadsThem) {
  const std::string files[] = {
      // Escapes, continuation lines, the other separators, comments.
      "# comment \\\n"
      "motd=\\u00A7aHello \\\n"
      "    World\\\\\n"
      "  ! another comment\n"
      "level-name : my\\ world\\u0021\n"
      "gamemode survival\n"
      "server-ip\n"
      "pvp=\\\n"
      "\n"
      "key\\ with\\:colon=a\\=b\\tc\\q\n"
      "emoji=\\uD83D\\uDE00!\n"
      "max-players = 12\n"
      "\r\n"
      "white-list=true\r"
      "difficulty=hard\\\r\n"
      "   \\\n"
      "   er\n"
      "last=end\\",
      // Bytes that are not UTF-8: the game reads them as ISO-8859-1.
      "motd=Gr\xfc\xdf" "e \xa7" "6gold\n"
      "level-name=welt\n",
      // UTF-8 as the game writes it today.
      "motd=Gr\xc3\xbc\xc3\x9f" "e \xe4\xbd\xa0\xe5\xa5\xbd\n"
      "level-name=welt\n",
  };
  for (const std::string& text : files) {
    WriteTestFile(path_, text);
    std::string error;
    Map java = JavaReads(path_, &error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_FALSE(java.empty());
    EXPECT_EQ(PanelReads(*panel_), java) << text;
  }
}

}  // namespace
}  // namespace cobbleden
