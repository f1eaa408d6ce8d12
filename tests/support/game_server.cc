/*
 * Sets up a fake Paper server for a panel under test and observes what it does.
 * PrepareServerFolder fills the folder and SupervisedPanel builds the matching panel
 * configuration; both take the game port, so pass them the same one. Waits poll through WaitUntil,
 * except WaitUntilOpen, which sleeps on a condition variable. ConsoleListener gathers raw stream
 * bytes on a background thread under a mutex, and Events parses them afresh on each call.
 */
#include "support/game_server.h"

#include <condition_variable>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/file_util.h"
#include "base/strings.h"
#include "support/server_folder.h"

namespace cobbleden::testing {

namespace {

std::string ConfiguredFakePaperJar() {
  // The environment wins over the path built in, and a variable set to an empty string counts as
  // unset.
  if (const char* jar = getenv("FAKE_PAPER_JAR"); jar && *jar) return jar;
#ifdef FAKE_PAPER_JAR
  return FAKE_PAPER_JAR;
#else
  return "";
#endif
}

}  // namespace

std::string FakePaperJar() { return FakePaperJarMissing().empty() ? ConfiguredFakePaperJar() : ""; }

std::string FakePaperJarMissing() {
  std::string jar = ConfiguredFakePaperJar();
  if (jar.empty()) return "the fake Paper server was not built";
  Result<FileInfo> info = StatPath(jar);
  if (!info.ok() || !info->is_regular) return "the fake Paper server jar is missing: " + jar;
  return "";
}

void PrepareServerFolder(const std::string& dir, int game_port,
                         const std::map<std::string, std::string>& switches) {
  ServerFolder folder;
  folder.switches = switches;
  folder.game_port = game_port;
  Status written = WriteServerFolder(dir, folder);
  // A failed ASSERT returns from this function only; the calling test carries on unless it checks
  // for fatal failures.
  ASSERT_TRUE(written.ok()) << written.message();
}

HarnessOptions SupervisedPanel(int game_port, std::function<void(Config&)> more) {
  HarnessOptions options;
  // Captures by value because the harness calls this after SupervisedPanel has returned. more runs
  // last, so it can override each value set here.
  options.config = [game_port, more](Config& c) {
    c.first_run_done = true;
    c.jar_file = FakePaperJar();
    c.min_memory_mb = 512;
    c.max_memory_mb = 512;
    c.server_port = game_port;
    if (more) more(c);
  };
  return options;
}

// The condition is tested before the clock, so even a zero timeout checks it once.
bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<std::string> HistoryTexts(PanelHarness& panel) {
  std::vector<std::string> out;
  for (const ConsoleLine& l : panel.app().events().History()) out.push_back(l.text);
  return out;
}

int CountInHistory(PanelHarness& panel, const std::string& part) {
  int n = 0;
  // Counts lines, not occurrences: a line holding part twice adds one.
  for (const std::string& t : HistoryTexts(panel)) n += Contains(t, part) ? 1 : 0;
  return n;
}

bool WaitForHistory(PanelHarness& panel, const std::string& part, std::chrono::milliseconds timeout) {
  // Searches the whole history, so a line logged before the call satisfies it at once.
  return WaitUntil([&] { return CountInHistory(panel, part) > 0; }, timeout);
}

struct ConsoleListener::State {
  explicit State(int port) : client("127.0.0.1", port) {}
  httplib::Client client;
  mutable std::mutex mu;
  std::condition_variable cv;
  std::string data;  // guarded by mu
  bool stopping = false;
};

ConsoleListener::ConsoleListener(int port) : state_(std::make_shared<State>(port)) {
  // Lets the stream stay quiet for up to five minutes before the read gives up.
  state_->client.set_read_timeout(300, 0);
  thread_ = std::thread([state = state_] {
    state->client.Get("/api/console/events", [state](const char* data, size_t n) {
      std::lock_guard lock(state->mu);
      // Chunks can split a line anywhere, so the bytes are only joined here and left for Events to
      // parse.
      state->data.append(data, n);
      state->cv.notify_all();
      return !state->stopping;
    });
  });
}

ConsoleListener::~ConsoleListener() {
  {
    std::lock_guard lock(state_->mu);
    // Set before stop() so that a chunk arriving meanwhile also ends the request; stop() wakes a
    // read that is waiting for data. Without them the join could wait for the read timeout.
    state_->stopping = true;
  }
  state_->client.stop();
  thread_.join();
}

bool ConsoleListener::WaitUntilOpen() {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, std::chrono::seconds(30),
                             [&] { return Contains(state_->data, "retry: 1500"); });
}

bool ConsoleListener::WaitFor(const std::string& part, std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&] {
        // Events locks the mutex itself, so it must not be held here. Events that arrived before
        // the call count too.
        for (const Json& e : Events()) {
          if (e.is_object() && Contains(e.value("text", ""), part)) return true;
        }
        return false;
      },
      timeout);
}

std::vector<Json> ConsoleListener::Events() const {
  std::string data;
  {
    std::lock_guard lock(state_->mu);
    data = state_->data;
  }
  std::vector<Json> out;
  for (const std::string& line : Split(data, "\n")) {
    // Drops the six characters of "data: ", leaving the JSON. An object cut off mid-line, such as
    // {"te, fails to parse and is skipped until a later call sees the rest.
    if (!StartsWith(line, "data: ")) continue;
    Result<Json> v = ParseJson(std::string_view(line).substr(6));
    if (v.ok()) out.push_back(*v);
  }
  return out;
}

}  // namespace cobbleden::testing
