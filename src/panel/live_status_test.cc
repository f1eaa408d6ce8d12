/*
 * Tests the cache with fake collectors and the real collector with temporary folders. The fakes
 * put the key or a round number into the facts, so a test can tell which call produced what it
 * reads. One test counts collections as the key changes, one holds a refresher round open while
 * reading, and the last two compare collected facts with files laid out on disk.
 */
#include "panel/live_status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/file_util.h"
#include "network/local_addresses.h"
#include "setup/ownership.h"

namespace cobbleden {
namespace {

using namespace std::chrono_literals;

Config SetUpConfig(const std::string& dir) {
  Config cfg = DefaultConfig();
  cfg.first_run_done = true;
  cfg.server_dir = dir;
  cfg.server_port = 9;
  return cfg;
}

// The cache holds a single set, so each new key replaces the last one and costs exactly one
// collection.
TEST(LiveStatusCache, ReadersCollectOnlyWhenTheStateChanged) {
  std::atomic<int> collected{0};
  // Echoes the key back: the ping tells whether there was a pid and the address carries the
  // folder, so facts served for the wrong state would show.
  LiveStatusCache cache([&](const LiveKey& key) {
    collected++;
    LiveFacts f;
    f.ping.online = key.pid != 0;
    f.local_address = key.server_dir;
    return f;
  });
  Config cfg = SetUpConfig("/srv/a");
  EXPECT_EQ(cache.Get(LiveKey::Of(0, 0, cfg)).local_address, "/srv/a");
  // Fifty reads with an equal key must all come from the stored set, which leaves the count at 1.
  for (int i = 0; i < 50; i++) EXPECT_FALSE(cache.Get(LiveKey::Of(0, 0, cfg)).ping.online);
  EXPECT_EQ(collected, 1);

  // The server started: the stopped server's ping is never shown for it.
  EXPECT_TRUE(cache.Get(LiveKey::Of(42, 0, cfg)).ping.online);
  EXPECT_EQ(collected, 2);
  // It started and stopped again between two reads.
  EXPECT_FALSE(cache.Get(LiveKey::Of(0, 2, cfg)).ping.online);
  EXPECT_EQ(collected, 3);
  // Setup moved the folder: the old folder's facts are never shown for it.
  cfg.server_dir = "/srv/b";
  EXPECT_EQ(cache.Get(LiveKey::Of(42, 0, cfg)).local_address, "/srv/b");
  cfg.server_port = 25566;
  cache.Get(LiveKey::Of(42, 0, cfg));
  cfg.server_created_by_panel = true;
  cache.Get(LiveKey::Of(42, 0, cfg));
  cfg.first_run_done = false;
  cache.Get(LiveKey::Of(42, 0, cfg));
  cfg.jar_file = "paper.jar";
  cache.Get(LiveKey::Of(42, 0, cfg));
  // Three collections so far, plus one each for the folder, the port, the created-by-panel flag,
  // the first-run flag and the jar, make 8.
  EXPECT_EQ(collected, 8);
}

TEST(LiveStatusCache, AReaderNeverWaitsForTheRefresherRound) {
  // The refresher's second round hangs in the ping (a hung game server)
  // until the test lets it go, which it does only after a reader was
  // answered: a reader that waited for the round would never return.
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> rounds{0};
  LiveStatusCache cache([&](const LiveKey& key) {
    LiveFacts f;
    f.ping.motd = "round " + std::to_string(++rounds);
    // Only the second round blocks; the rounds after it run straight through.
    if (rounds == 2) {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return release; });
    }
    return f;
  });
  const Config cfg = SetUpConfig("/srv/a");
  StopSignal stop;
  // The refresher and the reader use equal keys. With a different key the reader would call the
  // collector itself and raise the round count.
  std::thread refresher([&] { cache.RunRefresher([&] { return LiveKey::Of(7, 1, cfg); }, stop, 1ms); });
  while (rounds < 2) std::this_thread::sleep_for(1ms);
  // The refresher publishes a round before it starts the next, so once round 2 has begun, round 1
  // is sure to be stored.
  for (int i = 0; i < 20; i++) EXPECT_EQ(cache.Get(LiveKey::Of(7, 1, cfg)).ping.motd, "round 1");
  {
    // Set under the mutex, so the waiting thread cannot test the flag, miss the change and then
    // sleep through the notification.
    std::lock_guard lock(mu);
    release = true;
  }
  // The blocked round waits on this condition and not on the stop signal, so it has to be let go
  // before the join can return.
  cv.notify_all();
  stop.Close();
  refresher.join();
  // After the join nobody else collects, so the stored text and the counter must name the same
  // round.
  EXPECT_EQ(cache.Get(LiveKey::Of(7, 1, cfg)).ping.motd, "round " + std::to_string(rounds.load()));
}

// Uses a real folder with the ownership marker in it, then takes away first the configuration flag
// and then the folder itself.
TEST(CollectLiveFacts, PingsLooksAtTheFolderAndListsTheAddresses) {
  Result<std::string> dir = MakeTempDir("cobbleden-live-");
  ASSERT_TRUE(dir.ok());
  Config cfg = SetUpConfig(*dir);
  cfg.server_created_by_panel = true;
  ASSERT_TRUE(WriteOwnershipMarker(*dir).ok());
  LiveFacts f = CollectLiveFacts(LiveKey::Of(0, 0, cfg));
  EXPECT_FALSE(f.ping.online);  // nothing listens on port 9
  EXPECT_TRUE(f.folder_exists);
  EXPECT_TRUE(f.owned);
  // The machine's addresses differ from host to host, so the expected value comes from the same
  // list.
  const std::vector<std::string> local = LocalIPv4s();
  EXPECT_EQ(f.local_address, local.empty() ? "" : local.front());

  // The marker is still on disk; without the flag it does not make the folder the panel's own.
  cfg.server_created_by_panel = false;
  EXPECT_FALSE(CollectLiveFacts(LiveKey::Of(0, 0, cfg)).owned);
  ASSERT_TRUE(RemoveAll(*dir).ok());
  f = CollectLiveFacts(LiveKey::Of(0, 0, cfg));
  EXPECT_FALSE(f.folder_exists);
  EXPECT_FALSE(f.owned);
}

// Jars of 1024 and 1023 bytes sit on either side of the size limit. The last case has a good jar
// and an accepted EULA, so only the unfinished setup can turn both answers to false.
TEST(CollectLiveFacts, TellsWhetherTheJarAndTheEulaAllowAStart) {
  struct Case {
    const char* name;
    bool first_run_done;
    std::string jar;   // "" for none, "dir" for a folder, else the content
    const char* eula;  // nullptr for no eula.txt
    bool jar_exists;
    bool eula_accepted;
  } cases[] = {
      {"ready", true, std::string(1024, 'j'), "eula=true\n", true, true},
      {"nothing there", true, "", nullptr, false, false},
      {"jar too small, EULA in capitals", true, std::string(1023, 'j'), "# x\nEULA=TRUE\n", false, true},
      {"jar is a folder, EULA refused", true, "dir", "eula=false\n", false, false},
      {"before the setup", false, std::string(2048, 'j'), "eula=true\n", false, false},
  };
  for (const Case& c : cases) {
    Result<std::string> dir = MakeTempDir("cobbleden-live-");
    ASSERT_TRUE(dir.ok());
    Config cfg = SetUpConfig(*dir);
    cfg.first_run_done = c.first_run_done;
    const std::string jar = JoinPath(*dir, cfg.jar_file);
    if (c.jar == "dir") {
      // Puts a folder where the jar should be: the path exists but is not a file.
      ASSERT_TRUE(MakeDirs(jar).ok());
    } else if (!c.jar.empty()) {
      ASSERT_TRUE(WriteFileDurably(jar, c.jar).ok());
    }
    if (c.eula) {
      ASSERT_TRUE(WriteFileDurably(JoinPath(*dir, "eula.txt"), c.eula).ok());
    }
    const LiveFacts f = CollectLiveFacts(LiveKey::Of(0, 0, cfg));
    EXPECT_EQ(f.jar_exists, c.jar_exists) << c.name;
    EXPECT_EQ(f.eula_accepted, c.eula_accepted) << c.name;
    // Each case has its own folder, so no jar or EULA carries over to the next.
    ASSERT_TRUE(RemoveAll(*dir).ok());
  }
}

}  // namespace
}  // namespace cobbleden
