/*
 * Tracks long operations and hands out copies of their state. Begin gives the caller a handle and
 * keeps a shared pointer to the same Progress, so an entry outlives its handle until pruning drops
 * it. The registry locks its own mutex first and then each entry's, while the Progress methods
 * take only their own, which keeps the lock order one-way.
 */
#include "base/progress.h"

#include <algorithm>
#include <cassert>

namespace cobbleden {

void WriteJson(JsonWriter& w, const ProgressSnapshot& p) {
  w.BeginObject();
  w.Field("id", (unsigned long long)p.id);
  w.Field("kind", p.kind);
  w.Field("title", p.title);
  w.Field("step", p.step);
  w.Field("unit", p.unit);
  w.Field("done", (unsigned long long)p.done);
  w.Field("total", (unsigned long long)p.total);
  w.Field("state", p.state);
  w.Field("message", p.message);
  w.Field("elapsedMs", (long long)p.elapsed_ms);
  w.EndObject();
}

// Only a pointer to the registry's clock is kept, and Finish reads it even when called from a
// handle's destructor, so the registry must outlive its unfinished handles.
Progress::Progress(uint64_t id, std::string kind, std::string title, const std::function<SteadyTime()>* clock)
    : clock_(clock), id_(id), kind_(std::move(kind)), title_(std::move(title)), started_((*clock)()) {}

// Snapshot takes the same mutex, so it cannot pair the new step's name with counters that have not
// been reset yet.
void Progress::Step(std::string_view step, std::string_view unit, uint64_t total) {
  std::lock_guard<std::mutex> lock(mu_);
  if (state_ != "running") return;
  step_ = step;
  unit_ = unit;
  total_.store(total, std::memory_order_relaxed);
  done_.store(0, std::memory_order_relaxed);
}

void Progress::Finish(bool ok, std::string_view message) {
  const SteadyTime now = (*clock_)();
  std::lock_guard<std::mutex> lock(mu_);
  // The first Finish wins, which is why a handle's closing "stopped" does not replace a real
  // result.
  if (state_ != "running") return;
  state_ = ok ? "done" : "failed";
  message_ = message;
  ended_ = now;
  elapsed_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(now - started_).count();
  // A finished bar is full when it counted towards a known total.
  if (ok && total_.load(std::memory_order_relaxed) > 0) {
    done_.store(total_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
}

bool Progress::finished() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_ != "running";
}

SteadyTime Progress::ended() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ended_;
}

ProgressSnapshot Progress::Snapshot() const {
  const SteadyTime now = (*clock_)();
  ProgressSnapshot s;
  // These members are const, so they are copied before the lock is taken.
  s.id = id_;
  s.kind = kind_;
  s.title = title_;
  std::lock_guard<std::mutex> lock(mu_);
  s.step = step_;
  s.unit = unit_;
  s.state = state_;
  s.message = message_;
  s.total = total_.load(std::memory_order_relaxed);
  s.done = done_.load(std::memory_order_relaxed);
  // Workers may count past a total that was only an estimate.
  if (s.total > 0 && s.done > s.total) s.done = s.total;
  s.elapsed_ms = state_ == "running"
                     ? std::chrono::duration_cast<std::chrono::milliseconds>(now - started_).count()
                     : elapsed_ms_;
  return s;
}

ProgressHandle& ProgressHandle::operator=(ProgressHandle&& other) {
  if (this != &other) {
    // The operation held until now ends here; the moved-from handle is left null, so its
    // destructor ends nothing.
    if (p_) p_->Finish(false, "stopped");
    p_ = std::move(other.p_);
  }
  return *this;
}

ProgressHandle::~ProgressHandle() {
  if (p_) p_->Finish(false, "stopped");
}

ProgressRegistry::ProgressRegistry(std::function<SteadyTime()> clock) : clock_(std::move(clock)) {}

ProgressHandle ProgressRegistry::Begin(std::string_view kind, std::string_view title) {
  const SteadyTime now = clock_();
  std::lock_guard<std::mutex> lock(mu_);
  // Pruning comes before the append, so the list can hold one entry over the limit until the next
  // prune.
  PruneLocked(now);
  // The constructor is private to this friend class, so std::make_shared could not call it.
  auto p = std::shared_ptr<Progress>(new Progress(next_id_++, std::string(kind), std::string(title), &clock_));
  list_.push_back(p);
  return ProgressHandle(std::move(p));
}

void ProgressRegistry::PruneLocked(SteadyTime now) {
  // Forget what finished long enough ago, then the oldest finished ones
  // while the list is too long.
  std::erase_if(list_, [&](const std::shared_ptr<Progress>& p) {
    // ended() is still a default time while the operation runs, so finished() must be tested
    // first.
    return p->finished() && now - p->ended() >= kKeepFinished;
  });
  // Running entries are stepped over, so the list stays above kMaxListed when too few have
  // finished.
  for (auto it = list_.begin(); list_.size() > kMaxListed && it != list_.end();) {
    it = (*it)->finished() ? list_.erase(it) : it + 1;
  }
}

std::vector<ProgressSnapshot> ProgressRegistry::Snapshot() {
  const SteadyTime now = clock_();
  std::lock_guard<std::mutex> lock(mu_);
  PruneLocked(now);
  std::vector<ProgressSnapshot> out;
  out.reserve(list_.size());
  for (const auto& p : list_) out.push_back(p->Snapshot());
  return out;
}

}  // namespace cobbleden
