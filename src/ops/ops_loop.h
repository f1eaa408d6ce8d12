// The operations loop: one background thread that wakes every 30 seconds
// and, while the companion plugin is installed, records a resource sample
// for the timeline, sends the policy's recurring console commands that are
// due, and makes the scheduled verified backup when it is due. The
// maintenance hold pauses the commands and backups, not the samples.
//
// Locks: the host's figures are read with no lock held; the bookkeeping
// takes the operations state's lock alone; commands and backups run under
// the operation lock, taken only after the state's lock is released.
#ifndef COBBLEDEN_OPS_OPS_LOOP_H_
#define COBBLEDEN_OPS_OPS_LOOP_H_

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/operation_lock.h"
#include "base/stop_signal.h"
#include "base/time_util.h"
#include "bridge/presence.h"
#include "host/stats.h"
#include "ops/pro_record.h"
#include "ops/pro_state.h"
#include "ops/verified_backup.h"

namespace cobbleden {

// What one cycle reads of the game server and the host.
struct ServerReading {
  bool running = false;
  double tps = 0;
  double mspt = 0;
  SystemStats stats;
};

// The sample of one cycle, or none when the host figures are missing (the
// host's memory or the server's disk could not be read, or the running
// server's memory): a gap in the timeline, not a row of zeros.
std::optional<ProSample> BuildSample(WallTime now, const ServerReading& reading);

// What a cycle found to do after its bookkeeping.
struct OpsCycleWork {
  ProPolicy policy;           // the server folder's policy (all zero when none is stored)
  std::vector<ProJob> jobs;   // due recurring commands, in list order
  bool backup_due = false;
  bool changed = false;       // the record changed and is to be saved
};

// The bookkeeping of one cycle on the record: appends the sample (keeping
// the newest 2880), schedules the first backup of a new interval, finds the
// backup and the enabled jobs that are due (jobs only while the server
// runs and the hold is off) and moves their marks to `now` plus the
// interval at once, whatever then happens. A mark further ahead than one
// interval (the clock was put back) is pulled back to one interval from
// now.
OpsCycleWork PlanOpsCycle(ProData& data, const std::string& server_dir, WallTime now,
                          const std::optional<ProSample>& sample, bool running);

// What the loop works with; every member is set.
struct OpsLoopHost {
  std::function<std::string()> server_dir;  // the configured server folder
  std::function<BridgePresence(const std::string& server_dir)> presence;
  std::function<ServerReading()> read;
  GameServerControl server;
  NoteTaskFn note;
  OperationLock* operation_lock = nullptr;
};

class OpsLoop {
 public:
  static constexpr std::chrono::milliseconds kPeriod{30000};

  // `state` must outlive the loop. Its clock is the loop's wall clock.
  OpsLoop(ProState* state, OpsLoopHost host);
  OpsLoop(const OpsLoop&) = delete;
  OpsLoop& operator=(const OpsLoop&) = delete;

  // Runs a cycle every `period` on the monotonic clock until `stop` closes;
  // the first one period after the call. A cycle that overran its next
  // tick is followed by one cycle at once, not by every tick it missed.
  void Run(StopSignal& stop, std::chrono::milliseconds period = kPeriod);

  // One cycle now. Safe to call beside Run (tests drive it directly).
  void RunCycle();

 private:
  void DoWork(const std::string& server_dir, const OpsCycleWork& work);

  // Constant after construction.
  ProState* const state_;
  const OpsLoopHost host_;

  std::mutex notice_mu_;
  BridgeSkipNotice notice_;  // guarded by notice_mu_
};

}  // namespace cobbleden

#endif  // COBBLEDEN_OPS_OPS_LOOP_H_
