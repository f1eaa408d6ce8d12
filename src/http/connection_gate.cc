/*
 * Tracks admitted connections and a queue of head waits under one mutex. A successful Admit pairs
 * with Leave, and BeginHeadWait with EndHeadWait through the returned id. A wait the gate has
 * ended is already off the queue, so its later EndHeadWait matches nothing and changes nothing.
 */
#include "http/connection_gate.h"

namespace cobbleden::http {

bool ConnectionGate::Admit() {
  std::lock_guard lock(mu_);
  if (open_ >= max_) {
    if (waiters_.empty()) return false;
    // The ended waiter leaves shortly; until then the count is one over.
    waiters_.front().end();
    waiters_.pop_front();
  }
  open_++;
  return true;
}

void ConnectionGate::Leave() {
  std::lock_guard lock(mu_);
  if (open_ > 0) open_--;
}

ConnectionGate::WaitId ConnectionGate::BeginHeadWait(std::function<void()> end) {
  std::lock_guard lock(mu_);
  WaitId id = next_id_++;
  if (closed_) {
    // Runs with mu_ held, and std::mutex is not recursive, so the callback must not call the gate.
    end();
    return id;
  }
  waiters_.push_back(Waiter{id, std::move(end)});
  return id;
}

void ConnectionGate::EndHeadWait(WaitId id) {
  std::lock_guard lock(mu_);
  std::erase_if(waiters_, [id](const Waiter& w) { return w.id == id; });
}

void ConnectionGate::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  for (const Waiter& w : waiters_) w.end();
  waiters_.clear();
}

size_t ConnectionGate::open() const {
  std::lock_guard lock(mu_);
  return open_;
}

size_t ConnectionGate::head_waits() const {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

}  // namespace cobbleden::http
