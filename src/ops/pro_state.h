// The operations state: the one operations record of the panel (see
// ops/pro_record.h), loaded at start-up and saved whole to
// "pro-workspace.json" (mode 0600, written durably) after every change.
// The one exception is the resource sample of each loop cycle: it is
// appended durably, one line each, to the sample journal
// "pro-samples.jsonl" (mode 0600), and the record is written whole only
// every kJournalLimit samples or with the next other change, which empties
// the journal. Loading adds the journal's samples the record lacks.
//
// Lock order: the operation lock, then mu_, then the automation state's
// lock; the task history is written only while mu_ is not held.
#ifndef COBBLEDEN_OPS_PRO_STATE_H_
#define COBBLEDEN_OPS_PRO_STATE_H_

#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "base/status.h"
#include "base/time_util.h"
#include "ops/pro_policy.h"
#include "ops/pro_record.h"
#include "ops/workspace.h"

namespace cobbleden {

class AutomationState;
class EventHub;

class ProState {
 public:
  using Clock = std::function<WallTime()>;
  static constexpr const char* kFile = "pro-workspace.json";
  static constexpr const char* kSamplesFile = "pro-samples.jsonl";
  // Samples journalled before the next one writes the whole record.
  static constexpr size_t kJournalLimit = 120;

  // `tasks` (the task history) and `events` must outlive the state.
  ProState(std::string data_dir, AutomationState* tasks, EventHub* events, Clock clock = Now);
  ProState(const ProState&) = delete;
  ProState& operator=(const ProState&) = delete;

  // Loads the file at start-up; never fails. A missing file starts an
  // empty record. A file that is not a JSON object is kept aside as
  // "pro-workspace.json.damaged" and an empty record starts; values of the
  // wrong type are skipped and a copy of the file is kept aside. Either
  // gives one console line. Stored policies are brought back into range
  // (ClampStoredPolicy), noted once in the task history; only the newest
  // 2880 samples are kept.
  void Load();

  // The policy of a server folder, or the default one. Takes mu_.
  ProPolicy Policy(const std::string& server_dir) const;
  // The verified-backup folder of a server folder under a policy.
  std::string BackupDir(const ProPolicy& p, const std::string& server_dir) const;

  // Stores a server folder's policy: checks it (kInvalid with the check's
  // text), stores it, schedules the next backup (now + interval, or none)
  // and saves. A failed save (kInternal, the file error's text) puts the
  // previous policy and next backup back exactly as they were. A saved
  // policy is noted in the task history.
  Status SavePolicy(const std::string& server_dir, const ProPolicy& p);

  // The workspace of a server folder. Copies the record's parts under mu_,
  // then lists the backups and worlds without it.
  Workspace LoadWorkspace(const std::string& server_dir) const;

  // Runs fn(ProData&) holding mu_ and gives what it returns. fn may call
  // SaveLocked() and nothing else of this object.
  template <typename Fn>
  decltype(auto) WithLocked(Fn&& fn) {
    std::lock_guard lock(mu_);
    return std::forward<Fn>(fn)(data_);
  }
  // Writes the whole record, then empties the sample journal; the caller
  // holds mu_ (inside WithLocked).
  Status SaveLocked();
  // Keeps a sample the caller has just appended to the record: appends it
  // to the journal, or writes the whole record when the journal is full or
  // cannot be written. The caller holds mu_.
  Status SaveSampleLocked(const ProSample& s);

  // A copy of the whole record.
  ProData Copy() const;

  WallTime now() const { return clock_(); }
  const std::string& data_dir() const { return data_dir_; }
  std::string path() const;
  std::string samples_path() const;

 private:
  // Constant after construction.
  const std::string data_dir_;
  AutomationState* const tasks_;
  EventHub* const events_;
  const Clock clock_;

  mutable std::mutex mu_;
  ProData data_;  // guarded by mu_
  // Lines in the journal since the record was last written whole (those
  // that could not be read included).
  size_t journal_lines_ = 0;  // guarded by mu_

  // Adds the journal's samples that the record lacks; mu_ held.
  void LoadJournalLocked(std::string* warning);
};

}  // namespace cobbleden

#endif  // COBBLEDEN_OPS_PRO_STATE_H_
