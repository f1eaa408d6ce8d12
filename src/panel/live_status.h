// The parts of the status answer that take a system call to learn: the
// game port's list ping, whether the server folder exists and is the
// panel's own, whether it holds what a start needs (the jar and an accepted
// EULA), and the machine's address on the local network. A refresher
// thread collects them once a second, so a status request only copies the
// latest set and never waits for the game server (a busy or hung server
// holds a ping for up to 2.7 seconds) or for the kernel.
//
// A set is only used for the state it was collected in: the game server's
// process (its pid and count of starts and stops) and the configuration
// keys it depends on. When either changed (the server started or stopped,
// however briefly, or setup moved the folder), the reader collects
// a fresh set itself, once, without holding any lock; the refresher's next
// round then replaces it.
#ifndef COBBLEDEN_PANEL_LIVE_STATUS_H_
#define COBBLEDEN_PANEL_LIVE_STATUS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/stop_signal.h"
#include "config/config.h"
#include "server/ping.h"

namespace cobbleden {

// What a set of live facts was collected for.
struct LiveKey {
  int pid = 0;
  uint64_t process_changes = 0;  // ServerProcess::Changes()
  bool first_run_done = false;
  std::string server_dir;
  int server_port = 0;
  bool server_created_by_panel = false;
  std::string jar_file;

  static LiveKey Of(int pid, uint64_t process_changes, const Config& cfg);
  bool operator==(const LiveKey&) const = default;
};

struct LiveFacts {
  PingStatus ping;  // offline before the first-run setup is done
  bool folder_exists = false;
  bool owned = false;          // created by the panel and still marked so
  std::string local_address;  // the first local IPv4 address, or ""
  // What a start checks first (server/start_files.h); false before the
  // first-run setup is done or without the folder.
  bool jar_exists = false;     // the jar is a file of at least 1024 bytes
  bool eula_accepted = false;  // "eula.txt" says eula=true
};

// Pings the game port on loopback, looks at the folder, the jar and
// "eula.txt", and lists the interfaces.
LiveFacts CollectLiveFacts(const LiveKey& key);

class LiveStatusCache {
 public:
  static constexpr std::chrono::seconds kPeriod{1};
  using Collect = std::function<LiveFacts(const LiveKey&)>;

  explicit LiveStatusCache(Collect collect = CollectLiveFacts);
  LiveStatusCache(const LiveStatusCache&) = delete;
  LiveStatusCache& operator=(const LiveStatusCache&) = delete;

  // The latest facts for this state. Holds the lock only to copy; collects
  // on the caller's thread only when the latest set was made for another
  // state, or there is none yet.
  LiveFacts Get(const LiveKey& key);

  // Collects a set now and then every `period` until `stop` closes, for
  // the state `key` gives at that moment.
  void RunRefresher(const std::function<LiveKey()>& key, StopSignal& stop,
                    std::chrono::milliseconds period = kPeriod);

 private:
  void Publish(const LiveKey& key, const LiveFacts& facts);

  // Constant after construction.
  const Collect collect_;

  std::mutex mu_;  // held only to copy the facts in or out
  // Guarded by mu_.
  std::optional<LiveKey> key_;
  LiveFacts facts_;
};

}  // namespace cobbleden

#endif  // COBBLEDEN_PANEL_LIVE_STATUS_H_
