// Running the fake Paper server under a panel in tests: a server folder the
// panel can start (jar, accepted EULA, a free game port, the fake's
// misbehaviour switches), waits on the console history and the status, and
// a listener on the console event stream.
#ifndef COBBLEDEN_TESTS_SUPPORT_GAME_SERVER_H_
#define COBBLEDEN_TESTS_SUPPORT_GAME_SERVER_H_

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ci.h"
#include "support/panel_harness.h"

namespace cobbleden::testing {

// The fake Paper server jar (the build's, or $FAKE_PAPER_JAR when set), or
// "" when there is none on disk.
std::string FakePaperJar();
// Why the fake Paper server jar is missing ("" when it is there).
std::string FakePaperJarMissing();

// Skips the current test (fails it under CI) when the fake Paper server jar
// is missing.
#define REQUIRE_FAKE_PAPER_JAR()                                              \
  do {                                                                        \
    std::string missing_jar = ::cobbleden::testing::FakePaperJarMissing();    \
    if (!missing_jar.empty()) SKIP_OR_FAIL_IN_CI(missing_jar);                \
  } while (0)

// Writes eula.txt (accepted), server.properties with the game port and
// fake-paper.properties with the switches into dir.
void PrepareServerFolder(const std::string& dir, int game_port,
                         const std::map<std::string, std::string>& switches = {});

// Harness options for a panel that has finished setup and runs the fake
// jar from the folder `PrepareServerFolder` fills (the harness's
// scratch "server" folder) on the given port, with the smallest heap.
HarnessOptions SupervisedPanel(int game_port, std::function<void(Config&)> more = {});

// Polls cond every 20 ms until it holds or the time passes.
bool WaitUntil(const std::function<bool()>& cond,
               std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The texts of the panel's console history, oldest first.
std::vector<std::string> HistoryTexts(PanelHarness& panel);
// How many history lines contain `part`.
int CountInHistory(PanelHarness& panel, const std::string& part);
// Waits until a history line contains `part`.
bool WaitForHistory(PanelHarness& panel, const std::string& part,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Reads the console event stream in the background, as a browser does.
class ConsoleListener {
 public:
  explicit ConsoleListener(int port);
  ~ConsoleListener();
  // True once the stream has sent its first bytes (the retry line).
  bool WaitUntilOpen();
  // Waits until an event whose text contains `part` has arrived.
  bool WaitFor(const std::string& part, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Every event received so far.
  std::vector<Json> Events() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace cobbleden::testing

#endif  // COBBLEDEN_TESTS_SUPPORT_GAME_SERVER_H_
