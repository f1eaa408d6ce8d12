// The game server's console in the owner's locale and code page, with the
// real JVM doing the number formatting and the text encoding: the fake
// Paper server formats its figures in the JVM's default locale and writes
// through the JVM's own System.out, as the real one does.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/process.h"
#include "support/game_server.h"

namespace cobbleden {
namespace {

using namespace std::chrono_literals;
using testing::CountInHistory;
using testing::FindFreePortRun;
using testing::PanelHarness;
using testing::PrepareServerFolder;
using testing::SupervisedPanel;
using testing::WaitForHistory;
using testing::WaitUntil;

// Accents, CJK, symbols and a character outside the BMP.
constexpr char kWords[] = "Gr\xc3\xbc\xc3\x9f" "e, caf\xc3\xa9 \xe2\x80\x94 \xe4\xbd\xa0\xe5\xa5\xbd \xe2\x98\x83 "
                          "\xe2\x82\xac \xf0\x9f\x98\x80";

// A "java" that starts the real one in the given environment.
std::string JavaIn(const std::string& dir, const std::string& environment) {
  const std::string path = JoinPath(dir, "java-in-locale");
  testing::WriteTestFile(path, "#!/bin/sh\n" + environment + "\nexec '" + platform::LookPath("java").value() +
                                   "' \"$@\"\n");
  chmod(path.c_str(), 0755);
  return path;
}

class ConsoleEncoding : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_FAKE_PAPER_JAR();
    if (!platform::LookPath("java").ok()) SKIP_OR_FAIL_IN_CI("java is not on the PATH");
  }

  std::unique_ptr<PanelHarness> Panel(const std::map<std::string, std::string>& switches,
                                      std::function<void(Config&)> more) {
    const int port = FindFreePortRun(1);
    auto panel = std::make_unique<PanelHarness>(SupervisedPanel(port, std::move(more)));
    server_dir_ = panel->app().config().Get().server_dir;
    PrepareServerFolder(server_dir_, port, switches);
    return panel;
  }

  std::string server_dir_;
};

TEST_F(ConsoleEncoding, FiguresAndTextSurviveTheOwnersLocale) {
  struct Case {
    const char* desktop;
    const char* environment;
    const char* shown_tps;  // as the owner's own "tps" shows it
  } cases[] = {
      {"German, UTF-8", "export LC_ALL=C.UTF-8 JAVA_TOOL_OPTIONS='-Duser.language=de -Duser.country=DE'", "18,57"},
      // Like a Windows pipe: the platform encoding cannot carry the text.
      {"German, no UTF-8", "export LANG=C LC_ALL=C JAVA_TOOL_OPTIONS='-Duser.language=de -Duser.country=DE'",
       "18,57"},
      {"English, no UTF-8", "export LANG=C LC_ALL=C; unset JAVA_TOOL_OPTIONS", "18.57"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktop);
    std::string java;
    auto panel = Panel({{"tps", "18.57, 19.0, 20.0"}, {"mspt", "12.3/0.5/3.4, 1.1/0.5/3.4, 1.0/0.4/5.0"}}, {});
    java = JavaIn(server_dir_, c.environment);
    ASSERT_TRUE(panel->app().config().Update([&](Config& cfg) { cfg.java_path = java; }).ok());
    ServerProcess::Timing timing;
    timing.first_poll = 1s;
    timing.poll_interval = 1h;  // one poll: the owner's own answers below are not the panel's
    panel->app().process().SetTiming(timing);
    ASSERT_EQ(panel->Post("/api/server/start").status, 200);
    ASSERT_TRUE(WaitForHistory(*panel, "Done ("));

    // The panel's own poll gives the figures.
    Json status;
    EXPECT_TRUE(WaitUntil([&] {
      status = panel->Get("/api/status").json();
      return status["tps"] == 18.57 && status["mspt"] == 12.3;
    })) << status.dump();

    // Text goes to the server's console input and comes back intact.
    Json say = {{"command", std::string("say ") + kWords}};
    ASSERT_EQ(panel->Post("/api/server/command", say.dump()).status, 200);
    EXPECT_TRUE(WaitForHistory(*panel, std::string("[Server] ") + kWords));

    // The figures were written in the owner's locale.
    ASSERT_EQ(panel->Post("/api/server/command", R"({"command":"tps"})").status, 200);
    EXPECT_TRUE(WaitForHistory(*panel, std::string("TPS from last 1m, 5m, 15m: \xc2\xa7" "a") + c.shown_tps));
    EXPECT_EQ(CountInHistory(*panel, "?"), 0);
    EXPECT_EQ(CountInHistory(*panel, "\xef\xbf\xbd"), 0);
    EXPECT_EQ(panel->Post("/api/server/kill").status, 200);
    EXPECT_TRUE(WaitUntil([&] { return !panel->app().process().Running(); }));
  }
}

TEST_F(ConsoleEncoding, OutputThatIsNotUtf8IsReadAsTheWindowsCodePage) {
  auto panel = Panel({}, {});
  // A launcher that writes the western ANSI code page: "Grüße € café".
  const std::string java = JoinPath(server_dir_, "ansi-java");
  testing::WriteTestFile(java, "#!/bin/sh\nprintf '[12:00:00 INFO]: Gr\\374\\337e \\200 caf\\351\\n'\n"
                               "printf '[12:00:00 WARN]: plain\\n' >&2\nexec sleep 60\n");
  chmod(java.c_str(), 0755);
  ASSERT_TRUE(panel->app().config().Update([&](Config& cfg) { cfg.java_path = java; }).ok());
  ASSERT_EQ(panel->Post("/api/server/start").status, 200);
  EXPECT_TRUE(WaitForHistory(*panel, "[12:00:00 INFO]: Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac caf\xc3\xa9"));
  EXPECT_TRUE(WaitForHistory(*panel, "[12:00:00 WARN]: plain"));
  EXPECT_EQ(panel->Post("/api/server/kill").status, 200);
}

}  // namespace
}  // namespace cobbleden
