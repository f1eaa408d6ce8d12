/*
 * Keeps the automation settings, restart schedule, last update list and task history behind one
 * mutex, and mirrors the settings and history to files. Load fills the state at start-up and arms
 * the schedule; PutSettings and MoveRestartOn arm it again. The schedule is held twice, as a wall
 * time to show and a steady time to compare, and a zero wall time means that none is set. Methods
 * ending in Locked expect the caller to hold the mutex.
 */
#include "automation/automation_state.h"

#include <chrono>

#include "base/file_util.h"
#include "base/state_file.h"
#include "base/strings.h"
#include "events/event_hub.h"

namespace cobbleden {

std::string TaskLine(WallTime t, std::string_view text) {
  // The fraction is rounded down before formatting: 09:00:00.75 is stamped 09:00:00.
  std::string stamp = FormatRFC3339(std::chrono::floor<std::chrono::seconds>(t));
  std::string line = stamp + " · ";
  line.append(text);
  return line;
}

void WriteJson(JsonWriter& w, const AutomationSnapshot& s) {
  w.BeginObject();
  w.Key("settings");
  WriteJson(w, s.settings);
  // With no restart scheduled this is still a string, the zero time "0001-01-01T00:00:00Z",
  // whereas absent updates and history become null.
  w.Field("nextRestart", FormatRFC3339(s.next));
  w.Key("updates");
  if (s.updates) {
    WriteJson(w, *s.updates);
  } else {
    w.Null();
  }
  if (s.history) {
    w.Field("history", *s.history);
  } else {
    w.Key("history").Null();
  }
  w.EndObject();
}

AutomationState::AutomationState(std::string data_dir, EventHub* events, Clock clock,
                                 SteadyClock steady)
    : data_dir_(std::move(data_dir)),
      events_(events),
      clock_(std::move(clock)),
      steady_(std::move(steady)) {}

void AutomationState::ScheduleRestartLocked() {
  // Both times are cleared first, so an interval of 0 leaves no schedule behind.
  next_ = kZeroTime;
  next_due_ = {};
  if (settings_.restart_minutes > 0) {
    const auto interval = std::chrono::minutes(settings_.restart_minutes);
    next_ = clock_() + interval;
    next_due_ = steady_() + interval;
  }
}

std::optional<Json> AutomationState::ReadFile(const std::string& name,
                                              std::string* warning) const {
  std::string path = JoinPath(data_dir_, name);
  StateFileRead read = ReadStateFile(path);
  // The settings must be a JSON object and the history an array. Valid JSON of another kind is
  // handled as damage, just like unparsable text.
  if (read.value && (name == kSettingsFile ? !read.value->is_object() : !read.value->is_array())) {
    read.problem = std::string("the file holds a JSON ") + JsonKindName(*read.value) + " value";
    read.value.reset();
  }
  // A missing file has neither a value nor a problem, so it returns nullopt here and leaves the
  // warning empty.
  if (read.problem.empty()) return std::move(read.value);
  *warning = DamagedStateMessage(path, read.problem, KeepStateFileAside(path, false), false);
  return std::nullopt;
}

void AutomationState::Load() {
  std::vector<std::string> warnings;
  std::string note;
  {
    std::lock_guard lock(mu_);
    std::string warning;
    if (auto value = ReadFile(kSettingsFile, &warning)) {
      AutomationSettings read;
      Status st = ReadAutomationSettingsJson(*value, &read);
      // A value of the wrong type costs only that value. The others are still used, the original
      // file stays in place and a copy is put aside.
      if (!st.ok()) {
        std::string path = JoinPath(data_dir_, kSettingsFile);
        warnings.push_back(
            DamagedStateMessage(path, st.message(), KeepStateFileAside(path, true), true));
      }
      settings_ = std::move(read);
    }
    if (!warning.empty()) warnings.push_back(std::move(warning));
    // A moved-from string has an unspecified value, so it is cleared before the history read;
    // otherwise the check below could report the settings warning twice.
    warning.clear();

    if (auto value = ReadFile(kHistoryFile, &warning)) {
      std::vector<std::string> lines;
      int skipped = 0;
      for (const auto& e : *value) {
        if (e.is_string()) {
          lines.push_back(e.get<std::string>());
        } else {
          skipped++;
        }
      }
      if (skipped > 0) {
        std::string path = JoinPath(data_dir_, kHistoryFile);
        warnings.push_back(DamagedStateMessage(
            path, StrFormat("%d entries are not text", skipped), KeepStateFileAside(path, true),
            true));
      }
      // Keeps the tail, since the oldest lines come first: of 103 lines the first 3 go.
      if (lines.size() > kMaxTaskHistory) lines.erase(lines.begin(), lines.end() - kMaxTaskHistory);
      history_ = std::move(lines);
    }
    if (!warning.empty()) warnings.push_back(std::move(warning));

    if (!ValidateAutomationSettings(settings_).ok()) {
      note = StrFormat(
          "Stored automation settings out of range, defaults used: restartMinutes %d (now 0)",
          settings_.restart_minutes);
      settings_.restart_minutes = 0;
    }
    // Runs after the range correction, so a stored interval of 5 arms nothing.
    ScheduleRestartLocked();
  }
  // Published once the lock is released. NoteTask locks the same non-recursive mutex, so calling
  // it inside the block above would deadlock.
  for (const auto& w : warnings) events_->Publish(w, "warn");
  if (!note.empty()) NoteTask(note);
}

Status AutomationState::SaveHistoryLocked() const {
  JsonWriter w;
  w.BeginArray();
  if (history_) {
    for (const auto& line : *history_) w.String(line);
  }
  w.EndArray();
  return WriteFileDurably(JoinPath(data_dir_, kHistoryFile), w.str(), 0600);
}

void AutomationState::NoteTask(std::string_view text) {
  std::lock_guard lock(mu_);
  if (!history_) history_.emplace();
  history_->push_back(TaskLine(clock_(), text));
  if (history_->size() > kMaxTaskHistory) {
    history_->erase(history_->begin(), history_->end() - kMaxTaskHistory);
  }
  // The history stays whole in memory when the file cannot be written.
  SaveHistoryLocked().IgnoreError();
  events_->Publish(text, "panel");
}

Status AutomationState::PutSettings(const AutomationSettings& settings) {
  TRY(ValidateAutomationSettings(settings));
  std::lock_guard lock(mu_);
  // The file is written before memory changes, so a failed write returns early with the old
  // settings and the running countdown untouched.
  TRY(WriteFileDurably(JoinPath(data_dir_, kSettingsFile), ToJson(settings, 2), 0600));
  settings_ = settings;
  ScheduleRestartLocked();
  return Status::Ok();
}

AutomationSnapshot AutomationState::Snapshot() const {
  std::lock_guard lock(mu_);
  return AutomationSnapshot{settings_, next_, last_check_, updates_, history_};
}

AutomationSettings AutomationState::settings() const {
  std::lock_guard lock(mu_);
  return settings_;
}

std::optional<std::vector<std::string>> AutomationState::History() const {
  std::lock_guard lock(mu_);
  return history_;
}

WallTime AutomationState::NextRestart() const {
  std::lock_guard lock(mu_);
  return next_;
}

std::optional<SteadyTime> AutomationState::RestartDue() const {
  std::lock_guard lock(mu_);
  if (next_ == kZeroTime) return std::nullopt;
  return next_due_;
}

bool AutomationState::MoveRestartOn(SteadyTime seen) {
  std::lock_guard lock(mu_);
  // The due time the caller saw serves as a version check: if a settings change has re-armed the
  // schedule since, the values differ and the new countdown is left alone.
  if (next_ == kZeroTime || next_due_ != seen) return false;
  ScheduleRestartLocked();
  return true;
}

void AutomationState::StoreUpdates(std::vector<UpdateNotice> updates, WallTime checked_at,
                                   const std::string& server_dir) {
  std::lock_guard lock(mu_);
  updates_ = std::move(updates);
  updates_dir_ = server_dir;
  last_check_ = checked_at;
}

std::optional<std::vector<UpdateNotice>> AutomationState::UpdatesFor(const std::string& server_dir) {
  std::lock_guard lock(mu_);
  if (updates_ && updates_dir_ != server_dir) {
    updates_.reset();
    updates_dir_.clear();
    // The check time goes with the list, so the other folder does not inherit a recent check it
    // never had.
    last_check_ = kZeroTime;
  }
  return updates_;
}

}  // namespace cobbleden
