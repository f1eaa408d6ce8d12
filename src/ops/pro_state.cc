/*
 * Holds the operations record in memory under one mutex and keeps it on disk in two files: the
 * whole record, and a journal of samples added since it was last written. Load() reads the record,
 * then adds the journal samples it lacks. A new sample normally costs one appended line; once the
 * journal is full, or an append fails, the whole record is written and the journal removed. The
 * methods ending in Locked expect the caller to hold mu_.
 */
#include "ops/pro_state.h"

#include <chrono>
#include <optional>
#include <set>

#include "automation/automation_state.h"
#include "base/file_util.h"
#include "base/state_file.h"
#include "base/strings.h"
#include "events/event_hub.h"

namespace cobbleden {

// Reads nothing from disk; that is left to Load(). Both pointers are used without a null check and
// must stay valid as long as this object is in use.
ProState::ProState(std::string data_dir, AutomationState* tasks, EventHub* events, Clock clock)
    : data_dir_(std::move(data_dir)), tasks_(tasks), events_(events), clock_(std::move(clock)) {}

std::string ProState::path() const { return JoinPath(data_dir_, kFile); }
std::string ProState::samples_path() const { return JoinPath(data_dir_, kSamplesFile); }

// Replaces whatever was in memory. Warnings and changes are collected under the lock and reported
// after it is released, so neither call runs with mu_ held.
void ProState::Load() {
  std::string warning;
  std::vector<std::string> changes;
  {
    std::lock_guard lock(mu_);
    data_ = ProData();
    StateFileRead read = ReadStateFile(path());
    // Valid JSON of another kind, such as a list, is handled like an unreadable file: the value is
    // dropped and the record starts empty.
    if (read.value && !read.value->is_object()) {
      read.problem = std::string("the file holds a JSON ") + JsonKindName(*read.value) + " value";
      read.value.reset();
    }
    if (!read.problem.empty()) {
      warning = DamagedStateMessage(path(), read.problem, KeepStateFileAside(path(), false), false);
    } else if (read.value) {
      Status st = ReadProDataJson(*read.value, &data_);
      if (!st.ok()) {
        warning = DamagedStateMessage(path(), st.message(), KeepStateFileAside(path(), true), true);
      }
    }
    // Comes after the record, whose sample times it needs to spot duplicates, and runs even when
    // the record was damaged, so journalled samples survive that.
    LoadJournalLocked(&warning);
    for (auto& [dir, policy] : data_.policies) {
      std::vector<std::string> fixed = ClampStoredPolicy(&policy, dir);
      if (!fixed.empty()) changes.push_back(dir + ": " + Join(fixed, ", "));
    }
    // Trimmed only after the merge: 2880 stored samples plus 10 from the journal make 2890, and
    // the 10 at the front, the oldest, go.
    if (data_.samples.size() > kMaxProSamples) {
      data_.samples.erase(data_.samples.begin(), data_.samples.end() - kMaxProSamples);
    }
  }
  if (!warning.empty()) events_->Publish(warning, "warn");
  if (!changes.empty()) {
    tasks_->NoteTask("Stored operations policies out of range, defaults used: " +
                     Join(changes, "; "));
  }
}

ProPolicy ProState::Policy(const std::string& server_dir) const {
  std::lock_guard lock(mu_);
  auto it = data_.policies.find(server_dir);
  return it != data_.policies.end() ? it->second : DefaultProPolicy();
}

std::string ProState::BackupDir(const ProPolicy& p, const std::string& server_dir) const {
  return ProDir(p, server_dir, data_dir_);
}

void ProState::LoadJournalLocked(std::string* warning) {
  // A day of samples is about 400 KB; a journal far larger than that is
  // not one this panel wrote.
  constexpr uint64_t kMaxJournal = 16 << 20;
  journal_lines_ = 0;
  // No journal is the normal state after a whole save, so it gives no warning.
  if (Result<FileInfo> info = StatPath(samples_path(), false); info.ok() && !info->exists) return;
  Result<std::string> text = ReadFileLimited(samples_path(), kMaxJournal);
  if (!text.ok()) {
    // Only one warning is published, and one about the record itself takes precedence.
    if (warning->empty()) {
      *warning = "The resource samples since the last save could not be read (" + text.status().message() +
                 "); the timeline has a gap there.";
    }
    journal_lines_ = 1;  // emptied by the next whole save
    return;
  }
  // A sample's time is its identity. Times from the journal are added as well, so a line repeated
  // there is also taken once.
  std::set<WallTime> known;
  for (const ProSample& s : data_.samples) known.insert(s.time);
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // The last line may lack its line feed, and remove_prefix() must not go past the end. For
    // "a\nb" the first pass drops 2 characters and the second the remaining 1.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // Unusable lines count too, so that a journal holding nothing else is still removed by the
    // next whole save.
    journal_lines_++;
    // A cut last line (the power failed during an append) is skipped, and
    // so are samples a whole save already holds (the journal is emptied
    // just after that save).
    ProSample s;
    if (ReadSampleLine(line, &s) && known.insert(s.time).second) data_.samples.push_back(s);
  }
}

Status ProState::SaveLocked() {
  // The record must be safely written before the journal goes; the other way round, a power
  // failure in between would lose samples. If the write fails, TRY returns here with the journal
  // and its count intact.
  TRY(WriteFileDurably(path(), ToJson(data_, 2), 0600));
  // The record holds every journalled sample now. A journal that cannot be
  // emptied is harmless: loading skips the samples the record has.
  if (journal_lines_ > 0 && RemoveFile(samples_path()).ok()) journal_lines_ = 0;
  return Status::Ok();
}

// The sample must already be in data_, because the fallback writes data_ and not s.
Status ProState::SaveSampleLocked(const ProSample& s) {
  if (journal_lines_ < kJournalLimit) {
    // Counted also when the append fails: part of the line may be there.
    journal_lines_++;
    if (AppendFileDurably(samples_path(), SampleLine(s) + "\n", 0600).ok()) return Status::Ok();
  }
  // If the journal cannot be removed after this, the count stays at the limit and the next sample
  // causes a whole save again.
  return SaveLocked();
}

Status ProState::SavePolicy(const std::string& server_dir, const ProPolicy& p) {
  // Done before taking the lock, since the check resolves links on disk.
  TRY(ValidateProPolicy(p, server_dir));
  {
    std::lock_guard lock(mu_);
    // Empty means there was no entry, which differs from a default policy: undoing must then erase
    // the entry, not leave one behind.
    std::optional<ProPolicy> previous;
    if (auto it = data_.policies.find(server_dir); it != data_.policies.end()) {
      previous = it->second;
    }
    std::optional<WallTime> previous_next;
    if (auto it = data_.next_backup.find(server_dir); it != data_.next_backup.end()) {
      previous_next = it->second;
    }
    data_.policies[server_dir] = p;
    WallTime next = kZeroTime;
    // Counted from now, so each save restarts the wait, even with an unchanged interval: saving 60
    // minutes at 12:00 makes the next backup due at 13:00.
    if (p.backup_minutes > 0) next = clock_() + std::chrono::minutes(p.backup_minutes);
    data_.next_backup[server_dir] = next;
    Status saved = SaveLocked();
    // Memory goes back to what it held before, so a policy reported as not saved never takes
    // effect.
    if (!saved.ok()) {
      if (previous) {
        data_.policies[server_dir] = std::move(*previous);
      } else {
        data_.policies.erase(server_dir);
      }
      if (previous_next) {
        data_.next_backup[server_dir] = *previous_next;
      } else {
        data_.next_backup.erase(server_dir);
      }
      return saved.WithCode(Code::kInternal);
    }
  }
  tasks_->NoteTask("Pro backup and task policy saved");
  return Status::Ok();
}

// Copies this server folder's entries and the shared profiles and samples under the lock, then
// lists backups and worlds without it, so slow disk work does not hold up other callers.
Workspace ProState::LoadWorkspace(const std::string& server_dir) const {
  ProData part;
  {
    std::lock_guard lock(mu_);
    if (auto it = data_.policies.find(server_dir); it != data_.policies.end()) {
      part.policies.emplace(*it);
    }
    if (auto it = data_.next_backup.find(server_dir); it != data_.next_backup.end()) {
      part.next_backup.emplace(*it);
    }
    part.profiles = data_.profiles;
    part.samples = data_.samples;
  }
  auto policy = part.policies.find(server_dir);
  // Without a stored policy the default one picks the backup folder, while part still has no entry
  // for this server.
  std::string dir =
      BackupDir(policy != part.policies.end() ? policy->second : DefaultProPolicy(), server_dir);
  return BuildWorkspace(server_dir, part, tasks_->History(), ListBackups(dir),
                        WorldInventory(server_dir));
}

ProData ProState::Copy() const {
  std::lock_guard lock(mu_);
  return data_;
}

}  // namespace cobbleden
