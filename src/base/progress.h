// Progress of long work (downloads, backups, restores, installs, imports,
// the game server's start-up) for the browser's activity area.
//
// An operation takes a Progress handle from the registry, names its steps
// and counts what it has done; the browser reads a snapshot of every
// operation a few times a second. Counting is two relaxed atomic stores, so
// an operation may count after every piece of work without slowing down;
// how often the browser looks is the reader's business. Only a change of
// step takes a lock.
//
// A finished operation stays in the snapshot for a few seconds, so that a
// browser that looks now and then still sees it end (and how).
//
// Functions that do long work take a `Progress*` that may be null: they
// count through the free functions below, which do nothing for null.
#ifndef COBBLEDEN_BASE_PROGRESS_H_
#define COBBLEDEN_BASE_PROGRESS_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/steady_time.h"

namespace cobbleden {

// One operation as the browser sees it.
struct ProgressSnapshot {
  uint64_t id = 0;
  std::string kind;   // what sort of work: "download", "backup", "restore", ...
  std::string title;  // what the owner asked for ("Creating a backup")
  std::string step;   // the current step ("Compressing files")
  std::string unit;   // what done and total count: "bytes", "files" or "percent"
  uint64_t done = 0;
  uint64_t total = 0;          // 0: unknown (the browser shows an indefinite bar)
  std::string state;           // "running", "done" or "failed"
  std::string message;         // how it ended, when it has
  int64_t elapsed_ms = 0;
};
void WriteJson(JsonWriter& w, const ProgressSnapshot& p);

class ProgressRegistry;

// One operation's progress. Thread-safe: the counters may be moved from
// worker threads while the owner changes the step.
class Progress {
 public:
  // Starts a new step: its name and what it counts; done returns to 0.
  void Step(std::string_view step, std::string_view unit = "", uint64_t total = 0);
  void SetTotal(uint64_t total) { total_.store(total, std::memory_order_relaxed); }
  void SetDone(uint64_t done) { done_.store(done, std::memory_order_relaxed); }
  void Add(uint64_t n) { done_.fetch_add(n, std::memory_order_relaxed); }
  // Ends the operation; later calls are ignored. A handle released without
  // Finish ends as failed ("stopped").
  void Finish(bool ok, std::string_view message = "");

  ProgressSnapshot Snapshot() const;
  bool finished() const;

 private:
  friend class ProgressRegistry;
  Progress(uint64_t id, std::string kind, std::string title, const std::function<SteadyTime()>* clock);
  // When it finished; only meaningful once finished().
  SteadyTime ended() const;

  const std::function<SteadyTime()>* const clock_;  // the registry's

  const uint64_t id_;
  const std::string kind_;
  const std::string title_;
  const SteadyTime started_;
  std::atomic<uint64_t> done_{0};
  std::atomic<uint64_t> total_{0};

  mutable std::mutex mu_;
  // Guarded by mu_.
  std::string step_;
  std::string unit_;
  std::string state_ = "running";
  std::string message_;
  SteadyTime ended_{};
  int64_t elapsed_ms_ = 0;
};

// The handle an operation holds; releasing it ends the operation as
// failed ("stopped") unless it was finished. Move-only.
class ProgressHandle {
 public:
  ProgressHandle() = default;
  explicit ProgressHandle(std::shared_ptr<Progress> p) : p_(std::move(p)) {}
  ProgressHandle(ProgressHandle&&) = default;
  ProgressHandle& operator=(ProgressHandle&& other);
  ~ProgressHandle();

  Progress* get() const { return p_.get(); }
  Progress* operator->() const { return p_.get(); }

 private:
  std::shared_ptr<Progress> p_;
};

class ProgressRegistry {
 public:
  // How long a finished operation stays visible.
  static constexpr std::chrono::seconds kKeepFinished{8};
  // At most this many operations are listed (the oldest finished go first).
  static constexpr size_t kMaxListed = 16;

  explicit ProgressRegistry(std::function<SteadyTime()> clock = SteadyNow);

  // A new running operation.
  ProgressHandle Begin(std::string_view kind, std::string_view title);
  // Every running operation and those finished within kKeepFinished,
  // oldest first.
  std::vector<ProgressSnapshot> Snapshot();

 private:
  void PruneLocked(SteadyTime now);

  const std::function<SteadyTime()> clock_;
  std::mutex mu_;
  // Guarded by mu_.
  uint64_t next_id_ = 1;
  std::vector<std::shared_ptr<Progress>> list_;
};

// Null-safe helpers for functions handed an optional Progress.
inline void ProgressStep(Progress* p, std::string_view step, std::string_view unit = "", uint64_t total = 0) {
  if (p != nullptr) p->Step(step, unit, total);
}
inline void ProgressAdd(Progress* p, uint64_t n) {
  if (p != nullptr) p->Add(n);
}
inline void ProgressSet(Progress* p, uint64_t done, uint64_t total) {
  if (p == nullptr) return;
  p->SetTotal(total);
  p->SetDone(done);
}

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_PROGRESS_H_
