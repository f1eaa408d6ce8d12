#include "automation/automation_loop.h"

#include <algorithm>

#include "base/strings.h"

namespace cobbleden {

namespace {

constexpr std::string_view kSkippedWork = "Scheduled restarts and plugin updates";

}  // namespace

AutomationLoop::AutomationLoop(AutomationState* state, AutomationLoopHost host)
    : state_(state), host_(std::move(host)) {}

void AutomationLoop::Run(StopSignal& stop, std::chrono::milliseconds period) {
  RunEvery(stop, period, [this] { RunCycle(); });
}

void AutomationLoop::RunCycle() {
  const std::string dir = host_.server_dir();
  const BridgePresence presence = host_.presence(dir);
  const AutomationSettings settings = state_->settings();
  const bool scheduled = settings.auto_update || settings.restart_minutes > 0;
  if (presence != BridgePresence::kInstalled) {
    const std::string line = notice_.Observe(presence, kSkippedWork);
    if (!line.empty() && scheduled) host_.note(line);
    host_.broadcast_tick(false);
    return;
  }
  notice_.Observe(presence, kSkippedWork);
  if (host_.maintenance(dir)) {
    host_.broadcast_tick(false);
    return;
  }
  host_.broadcast_tick(true);
  const SteadyTime now = state_->steady_now();
  MaybeCheckUpdates(settings, now);
  MaybeRestart(dir, settings, now);
}

void AutomationLoop::MaybeCheckUpdates(const AutomationSettings& settings, SteadyTime now) {
  if (!settings.auto_update || !host_.check_updates) return;
  if (last_check_ && now - *last_check_ <= kCheckInterval) return;
  // Counted from the attempt, so a failing check is not repeated every cycle.
  last_check_ = now;
  const Status checked = host_.check_updates();
  if (!checked.ok()) host_.note("Automatic plugin update check failed: " + checked.message());
}

void AutomationLoop::MaybeRestart(const std::string& dir, const AutomationSettings& settings,
                                  SteadyTime now) {
  if (settings.restart_minutes == 0) return;
  const std::optional<SteadyTime> due = state_->RestartDue();
  if (!due) return;
  const auto remaining = *due - now;
  if (remaining > SteadyTime::duration::zero()) {
    if (remaining <= kCountdown && host_.server.running()) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining).count();
      host_.server.command(StrFormat("say [Panel] Scheduled restart in %d seconds.", int(seconds)))
          .IgnoreError();  // a server that just stopped has no console to announce to
    }
    return;
  }
  // Moved on before the restart runs, whatever its outcome; a settings
  // change made meanwhile keeps its own schedule.
  if (!state_->MoveRestartOn(*due)) return;
  if (!host_.server.running()) return;

  Status error;
  bool owner_stopped = false;
  {
    std::lock_guard op(*host_.operation_lock);
    // The owner may have switched servers or put the hold on meanwhile.
    if (host_.server_dir() != dir || host_.maintenance(dir)) return;
    // Or stopped the server (the stop button does not wait for this lock),
    // just now or while the stop below runs: that stop is what they meant.
    owner_stopped = host_.server.stopped_by_owner();
    if (!owner_stopped) {
      error = host_.server.stop();
      owner_stopped = host_.server.stopped_by_owner();
    }
    if (!owner_stopped) {
      if (error.ok() && host_.server.running()) {
        error = InternalError("server has not exited; update cancelled");
      }
      if (error.ok() && settings.auto_update && host_.apply_updates) {
        error = host_.apply_updates(settings);
      }
      if (!host_.server.running()) {
        const Status started = host_.server.start();
        if (error.ok()) error = started;
      }
    }
  }
  if (owner_stopped) {
    host_.note(kRestartSkippedOwnerStop);
    return;
  }
  host_.note(error.ok() ? std::string("Scheduled restart completed")
                        : "Scheduled restart/update failed: " + error.message());
}

}  // namespace cobbleden
