// server.properties and the server icon through the HTTP API.
#include <gtest/gtest.h>

#include "base/file_util.h"
#include "setup/server_icon.h"
#include "support/panel_harness.h"

namespace cobbleden {
namespace {

using testing::HarnessOptions;
using testing::PanelHarness;
using testing::ReadTestFile;
using testing::WriteTestFile;

// Real PNG files (RGB, image data included).
constexpr char kPng64[] =
    "iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAIAAAAlC+aJAAAAIklEQVR42u3BAQ0AAADCoPdPbQ8HFAAAAAAAAAAAAAAA8G4wQAAB7OHIlwAAAABJRU"
    "5ErkJggg==";
// Well-formed like kPng64, so the only thing the icon endpoint can object to is its size, 128x128
// instead of 64x64.
constexpr char kPng128[] =
    "iVBORw0KGgoAAAANSUhEUgAAAIAAAACACAIAAABMXPacAAAARElEQVR42u3BAQEAAACAkP6v7ggKAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAYwIAAAXNuiaUAAAAASUVORK5CYII=";
// Kept apart from the image data so that the tests can put the accepted prefix in front of damaged
// or oversized payloads and reach the checks that come after it.
constexpr char kPngPrefix[] = "data:image/png;base64,";

// A test calls Panel() before File(): until then dir_ is empty and there is no panel to send
// requests to.
class PropertiesIconTest : public ::testing::Test {
 protected:
  // Starts a panel whose configuration says whether first-run setup is finished, and remembers its
  // server folder for File(). The returned reference belongs to panel_, so a second call in the
  // same test would replace the panel and leave the earlier reference dangling.
  PanelHarness& Panel(bool set_up = true) {
    HarnessOptions options;
    options.config = [set_up](Config& c) { c.first_run_done = set_up; };
    panel_ = std::make_unique<PanelHarness>(options);
    dir_ = panel_->app().config().Get().server_dir;
    return *panel_;
  }
  std::string File(const std::string& name) const { return JoinPath(dir_, name); }

  std::unique_ptr<PanelHarness> panel_;
  std::string dir_;
};

TEST_F(PropertiesIconTest, ReadAndUpdateProperties) {
  PanelHarness& panel = Panel();
  EXPECT_EQ(panel.Get("/api/properties").body, "{}\n");  // no file yet

  // One file with the awkward cases together: CRLF line ends, blanks around a key and its value, a
  // second "=" inside a value, and a key that appears twice.
  WriteTestFile(File("server.properties"),
                "#Minecraft server properties\r\n  max-players = 10 \r\nmotd=A=B\r\nlevel-name=one\r\nlevel-name=two\r\n");
  testing::HttpResult got = panel.Get("/api/properties");
  ASSERT_EQ(got.status, 200);
  // The last duplicate wins ("two"), only the first "=" splits the line (motd is "A=B"), and the
  // surrounding blanks and the carriage returns are gone.
  EXPECT_EQ(got.body, "{\"level-name\":\"two\",\"max-players\":\"10\",\"motd\":\"A=B\"}\n");

  // Mixes keys the file already has with new ones. The null is accepted and stored as an empty
  // value, unlike a number, which is refused with 400.
  testing::HttpResult set = panel.Post("/api/properties", R"({"max-players":"20","level-name":"three","pvp":"false","level-seed":null})");
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(set.body, "{\"ok\":true}\n");
  // Known keys are rewritten where they stand, and both level-name lines get "three", so the
  // result does not depend on which duplicate a reader takes. The untouched motd line keeps its
  // text but loses its carriage return. New keys go to the end after a blank line, level-seed
  // before pvp.
  EXPECT_EQ(ReadTestFile(File("server.properties")),
            "#Minecraft server properties\nmax-players=20\nmotd=A=B\nlevel-name=three\nlevel-name=three\n\nlevel-seed=\npvp=false\n");
  EXPECT_FALSE(StatPath(File("server.properties.tmp"))->exists);
}

TEST_F(PropertiesIconTest, ServerPortAlsoMovesTheConfiguredPort) {
  PanelHarness& panel = Panel();
  ASSERT_EQ(panel.Post("/api/properties", "{\"motd\":\"x\"}").status, 500);  // no server folder yet
  // The same kind of request failed with 500 a moment ago because the folder was absent. Creating
  // it here means that the refusals below come from the values and not from the folder.
  ASSERT_TRUE(MakeDirs(dir_).ok());
  // Not a number, above 65535, below 1, and a port that is in range but has a leading blank, which
  // is refused rather than trimmed. After each one the configured port must still be 25565.
  for (const char* value : {"abc", "70000", "0", " 25571"}) {
    ASSERT_EQ(panel.Post("/api/properties", Json{{"server-port", value}}.dump()).status, 400) << value;
    EXPECT_EQ(panel.app().config().Get().server_port, 25565) << value;
  }
  ASSERT_EQ(panel.Post("/api/properties", R"({"server-port":"25570"})").status, 200);
  EXPECT_EQ(panel.app().config().Get().server_port, 25570);
  // The new port has to reach config.json as well, since a change held only in memory would be
  // lost when the panel restarts.
  EXPECT_NE(ReadTestFile(JoinPath(panel.data_dir(), "config.json")).find("\"serverPort\": 25570"), std::string::npos);
}

TEST_F(PropertiesIconTest, BadPropertiesRequestsChangeNothing) {
  PanelHarness& panel = Panel();
  const std::string original = "motd=Keep\n";
  WriteTestFile(File("server.properties"), original);
  // Each body is paired with its exact error text. The first three fail while the JSON is decoded,
  // the fourth on its key, and the rest on a value outside its range, such as view-distance 2
  // where the lowest allowed is 3.
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"", "EOF"},
      {"[\"motd\"]", "json: cannot unmarshal array into value of type map[string]string"},
      {"{\"max-players\":20}", "json: cannot unmarshal number into value of type string"},
      {"{\"a=b\":\"c\"}", "\"a=b\" is not a usable server.properties key"},
      // Values the game cannot use are refused by name, with the other
      // members of the same request left unwritten too.
      {R"({"motd":"New","server-port":"70000"})", "server port must be a whole number from 1 to 65535"},
      {R"({"server-port":"99999"})", "server port must be a whole number from 1 to 65535"},
      {R"({"server-port":""})", "server port must be a whole number from 1 to 65535"},
      {R"({"max-players":"-5"})", "maximum players must be a whole number from 1 to 2147483647"},
      {R"({"max-players":"0"})", "maximum players must be a whole number from 1 to 2147483647"},
      {R"({"view-distance":"2"})", "view distance must be a whole number from 3 to 32"},
      {R"({"simulation-distance":"33"})", "simulation distance must be a whole number from 3 to 32"},
      {R"({"spawn-protection":"-1"})", "spawn protection must be a whole number from 0 to 2147483647"},
      {R"({"view-distance":"ten"})", "view distance must be a whole number from 3 to 32"},
  };
  for (const Case& c : cases) {
    testing::HttpResult r = panel.Post("/api/properties", c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.json()["error"], c.error);
  }
  // Checked once after all cases, so a partial write by one of them would show here. The case that
  // pairs a valid motd with port 70000 is the one that would leave "motd=New" if values were
  // written one at a time.
  EXPECT_EQ(ReadTestFile(File("server.properties")), original);

  testing::HttpResult put = panel_->Get("/api/properties");
  EXPECT_EQ(put.status, 200);
  testing::HttpResult wrong = testing::HttpRequest(panel.port(), "PUT", "/api/properties", "{}");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.json()["error"], "method not allowed");
  EXPECT_EQ(wrong.Header("allow"), "");

  // A line break in a value is written escaped, as the game reads it: it
  // cannot add a setting of its own.
  ASSERT_EQ(panel.Post("/api/properties", R"({"motd":"one\nonline-mode=false"})").status, 200);
  EXPECT_EQ(ReadTestFile(File("server.properties")), "motd=one\\nonline-mode=false\n");
  // The value goes full circle. The JSON escape in the request becomes a real line break, the file
  // holds a backslash and an "n" on a single line, and reading turns that back into a line break,
  // which JSON escapes again.
  EXPECT_EQ(panel.Get("/api/properties").body, "{\"motd\":\"one\\nonline-mode=false\"}\n");
}

TEST_F(PropertiesIconTest, OverlongLineFailsTheRead) {
  PanelHarness& panel = Panel();
  // The second line is 70011 bytes long: 11 for "level-seed=" and 70000 digits. The whole read
  // must fail; returning motd alone would hide a setting that is in the file.
  const std::string content = "motd=x\nlevel-seed=" + std::string(70000, '7') + "\n";
  WriteTestFile(File("server.properties"), content);
  testing::HttpResult r = panel.Get("/api/properties");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.json()["error"].get<std::string>().find("line longer than"), std::string::npos);
  EXPECT_EQ(ReadTestFile(File("server.properties")), content);
}

TEST_F(PropertiesIconTest, IconNeedsAFinishedSetup) {
  PanelHarness& panel = Panel(/*set_up=*/false);
  // With setup finished, a POST of "{}" is answered with 400, so getting 409 here shows that the
  // setup check comes before the body is judged.
  for (const char* method : {"GET", "POST", "DELETE"}) {
    testing::HttpResult r = testing::HttpRequest(panel.port(), method, "/api/server/icon", "{}");
    EXPECT_EQ(r.status, 409) << method;
    EXPECT_EQ(r.json()["error"], "finish server setup before changing the Minecraft server icon");
  }
}

TEST_F(PropertiesIconTest, IconLifecycle) {
  PanelHarness& panel = Panel();
  EXPECT_EQ(panel.Get("/api/server/icon").body, "{\"exists\":false,\"dataUrl\":\"\"}\n");

  const std::string url = std::string(kPngPrefix) + kPng64;
  // No folder is created first. A properties write in the same state is answered with 500, but
  // saving an icon is expected to succeed.
  testing::HttpResult saved = panel.Post("/api/server/icon", Json{{"dataUrl", url}}.dump());
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.body, "{\"ok\":true,\"restartRecommended\":false}\n");
  // Encoding the stored file again and comparing it with the constant proves that the decoded
  // bytes were written unchanged.
  EXPECT_EQ(EncodeBase64(ReadTestFile(File("server-icon.png"))), kPng64);
  EXPECT_EQ(panel.Get("/api/server/icon").json()["dataUrl"], url);

  // The decoded kPng64 is 91 bytes long, so the padding brings the total to exactly 300000, over
  // the 256 KB limit. It still starts with a valid 64x64 PNG, which leaves the size as the only
  // reason to refuse it.
  const std::string big = *DecodeBase64(kPng64) + std::string(300000 - 91, '\0');
  // The cases run through the checks in turn: image type, base64, byte size, pixel size, and a
  // bare PNG signature with no header after it. A missing dataUrl gets the same answer as a wrong
  // image type, while a dataUrl of the wrong JSON type fails in decoding.
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {Json{{"dataUrl", std::string("data:image/jpeg;base64,") + "/9j/4AAQSkZJRg=="}}.dump(),
       "server icon must be a PNG image"},
      {Json{{"dataUrl", std::string(kPngPrefix) + "iVBORw0KGgo*"}}.dump(), "server icon data is not valid base64"},
      {Json{{"dataUrl", std::string(kPngPrefix) + kPng64 + "="}}.dump(), "server icon data is not valid base64"},
      {Json{{"dataUrl", std::string(kPngPrefix) + EncodeBase64(big)}}.dump(), "server icon must be smaller than 256 KB"},
      {Json{{"dataUrl", std::string(kPngPrefix) + kPng128}}.dump(),
       "server icon must be exactly 64x64 pixels; got 128x128"},
      {Json{{"dataUrl", std::string(kPngPrefix) + EncodeBase64("\x89PNG\r\n\x1a\n")}}.dump(),
       "server icon is not a valid PNG"},
      {"{}", "server icon must be a PNG image"},
      {"{\"dataUrl\":7}", "json: cannot unmarshal number 7 into field iconRequest.dataUrl of type string"},
      {"", "EOF"},
  };
  for (const Case& c : cases) {
    testing::HttpResult r = panel.Post("/api/server/icon", c.body);
    EXPECT_EQ(r.status, 400) << c.error;
    EXPECT_EQ(r.json()["error"], c.error);
  }
  // None of the refused uploads may have replaced or damaged the icon saved earlier.
  EXPECT_EQ(EncodeBase64(ReadTestFile(File("server-icon.png"))), kPng64);

  testing::HttpResult removed = testing::HttpRequest(panel.port(), "DELETE", "/api/server/icon");
  EXPECT_EQ(removed.body, "{\"ok\":true,\"restartRecommended\":false}\n");
  EXPECT_FALSE(StatPath(File("server-icon.png"))->exists);
  EXPECT_EQ(testing::HttpRequest(panel.port(), "DELETE", "/api/server/icon").status, 200);  // already gone

  // Only lines of kind "panel" are counted, so other console output cannot disturb the totals.
  std::vector<std::string> panel_lines;
  for (const ConsoleLine& line : panel.app().events().History()) {
    if (line.kind == "panel") panel_lines.push_back(line.text);
  }
  EXPECT_EQ(std::count(panel_lines.begin(), panel_lines.end(),
                       "Minecraft server icon updated. Restart Minecraft if the new icon does not appear immediately."),
            1);
  // Two, because the second DELETE is reported as well although no icon was left. The update
  // message above appears once, since refused uploads are not announced.
  EXPECT_EQ(std::count(panel_lines.begin(), panel_lines.end(), "Minecraft server icon removed."), 2);

  EXPECT_EQ(testing::HttpRequest(panel.port(), "PUT", "/api/server/icon", "{}").status, 405);
}

TEST_F(PropertiesIconTest, OversizedIconOnDiskIsReported) {
  PanelHarness& panel = Panel();
  // One byte over the limit, the smallest file that must be refused. The content is not a PNG
  // either, but the size is what gets reported.
  WriteTestFile(File("server-icon.png"), std::string(kMaxServerIconBytes + 1, 'x'));
  testing::HttpResult r = panel.Get("/api/server/icon");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.json()["error"], "server-icon.png is unexpectedly large");
}

}  // namespace
}  // namespace cobbleden
