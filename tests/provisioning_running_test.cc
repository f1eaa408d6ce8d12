// What setup, removal and the icon do while the fake Paper server runs.
#include <gtest/gtest.h>

#include "base/file_util.h"
#include "setup/ownership.h"
#include "support/game_server.h"
#include "support/subprocess.h"

namespace cobbleden {
namespace {

// Holds the whole data URL, prefix included, so it can be sent as dataUrl without further
// assembly.
constexpr char kPng64[] =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAIAAAAlC+aJAAAAIklEQVR42u3BAQ0AAADCoPdPbQ8HFAAAAAAAAAAAAAAA8G4w"
    "QAAB7OHIlwAAAABJRU5ErkJggg==";

TEST(ProvisioningWhileRunning, RefusesSetupAndRemovalAndRecommendsARestartForTheIcon) {
  REQUIRE_FAKE_PAPER_JAR();
  const int game_port = testing::FindFreePortRun(1);
  // The created-by-panel flag, together with the ownership marker written below, makes this server
  // one that could be deleted. The 409 for the delete request can then only come from the running
  // process.
  testing::PanelHarness panel(
      testing::SupervisedPanel(game_port, [](Config& c) { c.server_created_by_panel = true; }));
  const std::string dir = panel.app().config().Get().server_dir;
  testing::PrepareServerFolder(dir, game_port);
  ASSERT_TRUE(WriteOwnershipMarker(dir).ok());
  testing::HttpResult started = panel.Post("/api/server/start");
  ASSERT_EQ(started.status, 200) << started.body;
  ASSERT_TRUE(panel.app().process().Running());

  // Each request is complete and would pass its own checks, down to the exact confirmation phrase,
  // so the running server is the one reason left to refuse it.
  struct Case {
    const char* path;
    std::string body;
    const char* error;
  } cases[] = {
      {"/api/setup", Json{{"mode", "import"}, {"serverDir", dir}}.dump(), "stop Minecraft before running setup"},
      {"/api/server/delete-created", R"({"confirm":"DELETE MY SERVER"})",
       "stop Minecraft before permanently deleting the server"},
      {"/api/panel/reset", "{}", "stop Minecraft before forgetting the current server"},
  };
  // Taken before the refused requests and compared as a whole afterwards, so a change to any
  // compared setting is caught, not just to the server folder.
  const Config before = panel.app().config().Get();
  for (const Case& c : cases) {
    testing::HttpResult r = panel.Post(c.path, c.body);
    EXPECT_EQ(r.status, 409) << c.path;
    EXPECT_EQ(r.json()["error"], c.error);
  }
  EXPECT_EQ(panel.app().config().Get(), before);
  EXPECT_TRUE(IsPanelOwnedServerDir(dir));

  // Unlike the requests above, icon changes are allowed while the game runs. The answer then
  // recommends a restart, where a stopped server gives false.
  testing::HttpResult icon = panel.Post("/api/server/icon", Json{{"dataUrl", kPng64}}.dump());
  EXPECT_EQ(icon.body, "{\"ok\":true,\"restartRecommended\":true}\n");
  testing::HttpResult removed = testing::HttpRequest(panel.port(), "DELETE", "/api/server/icon");
  EXPECT_EQ(removed.body, "{\"ok\":true,\"restartRecommended\":true}\n");

  EXPECT_EQ(panel.Post("/api/server/stop").status, 200);
  // Waits for the process itself to end, because a 200 from the stop request is not taken as proof
  // that it has.
  EXPECT_TRUE(testing::WaitUntil([&] { return !panel.app().process().Running(); }));
}

}  // namespace
}  // namespace cobbleden
