// The automation loop: one background thread that wakes every 15 seconds.
// Each cycle first gives the broadcast scheduler its turn, then, unless
// automation is held (the companion plugin is not installed, or the
// maintenance hold of the current server is on), checks for plugin updates
// when six hours have passed since the last check, announces a scheduled
// restart in chat during its last minute, and carries the restart out when
// it is due: stop, apply the plugin updates when automatic updates are on,
// start, and one task-history line about the outcome. A restart that finds
// the server stopped by the owner, before or during its own stop, leaves it
// stopped and only notes that.
//
// Every "next" time counts on the monotonic clock of the automation state,
// so changing the computer's clock neither fires the schedule at once nor
// stalls it.
//
// Locks: the restart runs under the operation lock, taken with no other
// lock held; the automation state's lock is taken only briefly, never
// while the operation lock is being waited for. The history line is noted
// after the operation lock is released.
#ifndef COBBLEDEN_AUTOMATION_AUTOMATION_LOOP_H_
#define COBBLEDEN_AUTOMATION_AUTOMATION_LOOP_H_

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "automation/automation_state.h"
#include "base/operation_lock.h"
#include "base/status.h"
#include "base/stop_signal.h"
#include "base/steady_time.h"
#include "base/time_util.h"
#include "bridge/presence.h"

namespace cobbleden {

// The game server as the loop drives it; every member is set.
struct AutomationServer {
  std::function<bool()> running;
  std::function<Status(const std::string& command)> command;
  // Stops cleanly (forced after the shutdown time-out).
  std::function<Status()> stop;
  // Starts and watches the start.
  std::function<Status()> start;
  // The owner stopped the server since its last start.
  std::function<bool()> stopped_by_owner;
};

// The history line of a scheduled restart that found the server stopped by
// the owner: it leaves the server stopped.
inline constexpr std::string_view kRestartSkippedOwnerStop =
    "Scheduled restart skipped: Minecraft was stopped by the owner";

// What the loop works with. The update functions may be left empty (no
// plugin updater): checks are then skipped and restarts apply nothing.
struct AutomationLoopHost {
  std::function<std::string()> server_dir;
  std::function<BridgePresence(const std::string& server_dir)> presence;
  // The maintenance hold of a server folder's operations policy.
  std::function<bool(const std::string& server_dir)> maintenance;
  // One step of the broadcast scheduler, told whether automation is active
  // (it takes the locks it needs itself).
  std::function<void(bool active)> broadcast_tick;
  // Checks for plugin updates and stores the list in the automation state.
  std::function<Status()> check_updates;
  // Applies the stored updates as one batch, honouring the exclusions.
  std::function<Status(const AutomationSettings& settings)> apply_updates;
  AutomationServer server;
  std::function<void(std::string_view line)> note;
  OperationLock* operation_lock = nullptr;
};

class AutomationLoop {
 public:
  static constexpr std::chrono::milliseconds kPeriod{15000};
  static constexpr std::chrono::hours kCheckInterval{6};
  // The restart is announced in chat during this last stretch.
  static constexpr std::chrono::seconds kCountdown{60};

  // `state` must outlive the loop; its steady clock is the loop's clock.
  AutomationLoop(AutomationState* state, AutomationLoopHost host);
  AutomationLoop(const AutomationLoop&) = delete;
  AutomationLoop& operator=(const AutomationLoop&) = delete;

  // Runs a cycle every `period` on the monotonic clock until `stop` closes;
  // the first one period after the call. A cycle that overran its next
  // tick is followed by one cycle at once, not by every tick it missed.
  void Run(StopSignal& stop, std::chrono::milliseconds period = kPeriod);

  // One cycle now. Not to be called from two threads at once (Run calls it;
  // tests and benchmarks drive it directly instead of Run).
  void RunCycle();

 private:
  void MaybeCheckUpdates(const AutomationSettings& settings, SteadyTime now);
  void MaybeRestart(const std::string& server_dir, const AutomationSettings& settings,
                    SteadyTime now);

  // Constant after construction.
  AutomationState* const state_;
  const AutomationLoopHost host_;

  // Used by the cycle only (one cycle at a time).
  BridgeSkipNotice notice_;
  std::optional<SteadyTime> last_check_;  // the last update check; none yet
};

}  // namespace cobbleden

#endif  // COBBLEDEN_AUTOMATION_AUTOMATION_LOOP_H_
