// The automation state: the owner's automation settings, the restart
// schedule, the result of the last plugin update check, and the task
// history -- a short persisted list of time-stamped lines about what the
// panel did on its own or on the owner's behalf. Every history line also
// reaches the console as a "panel" event.
//
// Files in the data directory, both written durably with mode 0600:
//   automation.json     the settings, two-space indentation, no final newline
//   task-history.json   the history, a compact array of strings, oldest first
//
// Lock order: the operation lock before mu_; mu_ before the event hub's.
#ifndef COBBLEDEN_AUTOMATION_AUTOMATION_STATE_H_
#define COBBLEDEN_AUTOMATION_AUTOMATION_STATE_H_

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/automation_settings.h"
#include "base/json_writer.h"
#include "base/status.h"
#include "base/steady_time.h"
#include "base/time_util.h"

namespace cobbleden {

class EventHub;

// The newest lines kept in the task history.
inline constexpr size_t kMaxTaskHistory = 100;

// A history line: local time to the second with its zone offset, " · ",
// the text ("2024-05-01T10:00:00+01:00 · Scheduled restart completed").
std::string TaskLine(WallTime t, std::string_view text);

// A copy of the state, also the automation answer:
// {"settings", "nextRestart", "updates", "history"}.
struct AutomationSnapshot {
  AutomationSettings settings;
  WallTime next = kZeroTime;        // next scheduled restart; zero: none
  WallTime last_check = kZeroTime;  // last update check; zero: never
  std::optional<std::vector<UpdateNotice>> updates;  // absent before the first check
  std::optional<std::vector<std::string>> history;   // absent while none was loaded or written
};
// The automation answer (last_check is not part of it).
void WriteJson(JsonWriter& w, const AutomationSnapshot& s);

class AutomationState {
 public:
  using Clock = std::function<WallTime()>;
  using SteadyClock = std::function<SteadyTime()>;
  static constexpr const char* kSettingsFile = "automation.json";
  static constexpr const char* kHistoryFile = "task-history.json";

  // `events` must outlive the state. The clock gives the wall time of
  // history lines and of the restart time shown; the steady clock decides
  // when the restart is due (tests substitute their own).
  AutomationState(std::string data_dir, EventHub* events, Clock clock = Now,
                  SteadyClock steady = SteadyNow);
  AutomationState(const AutomationState&) = delete;
  AutomationState& operator=(const AutomationState&) = delete;

  // Loads both files at start-up; never fails. A missing file leaves the
  // defaults. A damaged file is kept aside as "<name>.damaged" and a fresh
  // state starts, with one console line saying so. A stored restart
  // interval outside the accepted range falls back to 0 (no restarts), and
  // the fall-back is noted once in the task history. With an interval set,
  // the first restart is scheduled that many minutes from now.
  void Load();

  // Appends one line to the history (keeping the newest 100), saves the
  // history (a write error is ignored; nothing is lost in memory) and
  // publishes the text, without the time, as a "panel" console line.
  // Must not be called while holding mu_ (it takes it).
  void NoteTask(std::string_view text);

  // The settings change of the automation route: checks the interval
  // (kInvalid), writes automation.json (kInternal on failure, the old
  // settings stay), then makes the settings current and restarts the
  // countdown (next = now + interval, or none for 0). An absent exclusion
  // map is already empty in `settings`.
  Status PutSettings(const AutomationSettings& settings);

  AutomationSnapshot Snapshot() const;
  AutomationSettings settings() const;
  // The history, oldest first; absent while none was loaded or written.
  std::optional<std::vector<std::string>> History() const;

  // The restart schedule of the automation loop. NextRestart is the wall
  // time shown to the owner; RestartDue the monotonic time at which the
  // restart falls due (none while no restart is scheduled).
  WallTime NextRestart() const;
  std::optional<SteadyTime> RestartDue() const;
  // Moves a due restart on by one interval from now, unless the schedule
  // changed since `seen` was read (a settings change restarted it). True
  // when it moved.
  bool MoveRestartOn(SteadyTime seen);
  // Stores the list of an update check of the server folder `server_dir`
  // made at `checked_at`.
  void StoreUpdates(std::vector<UpdateNotice> updates, WallTime checked_at,
                    const std::string& server_dir);
  // The stored update list when it was made for `server_dir`. A list made
  // for another folder is dropped (with the time of the last check) and
  // nullopt returned. The automation answer calls this with the current
  // folder before Snapshot, so it never shows another server's list.
  std::optional<std::vector<UpdateNotice>> UpdatesFor(const std::string& server_dir);

  WallTime now() const { return clock_(); }
  SteadyTime steady_now() const { return steady_(); }
  const std::string& data_dir() const { return data_dir_; }

 private:
  // Reads one file through the damaged-file path; nullopt when missing or
  // damaged (then *warning holds the console line).
  std::optional<Json> ReadFile(const std::string& name, std::string* warning) const;
  Status SaveHistoryLocked() const;
  // next_ and next_due_ from the current interval, counted from now.
  void ScheduleRestartLocked();

  // Constant after construction.
  const std::string data_dir_;
  EventHub* const events_;
  const Clock clock_;
  const SteadyClock steady_;

  mutable std::mutex mu_;
  // Guarded by mu_.
  AutomationSettings settings_;
  WallTime next_ = kZeroTime;
  SteadyTime next_due_{};  // meaningful while next_ is not zero
  WallTime last_check_ = kZeroTime;
  std::optional<std::vector<UpdateNotice>> updates_;
  std::string updates_dir_;  // the server folder updates_ was made for
  std::optional<std::vector<std::string>> history_;
};

}  // namespace cobbleden

#endif  // COBBLEDEN_AUTOMATION_AUTOMATION_STATE_H_
