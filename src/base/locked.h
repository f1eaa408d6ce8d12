// Data that can only be reached while holding its lock.
//
//   Locked<State> state_;
//   state_.with_locked([&](State& s) { s.count++; });
//   int n = state_.with_shared([](const State& s) { return s.count; });
#ifndef COBBLEDEN_BASE_LOCKED_H_
#define COBBLEDEN_BASE_LOCKED_H_

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace cobbleden {

template <typename T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  // Runs fn with exclusive access and returns what it returns.
  template <typename Fn>
  decltype(auto) with_locked(Fn&& fn) {
    std::unique_lock lock(mu_);
    return std::forward<Fn>(fn)(value_);
  }

  // Runs fn with shared (read) access.
  template <typename Fn>
  decltype(auto) with_shared(Fn&& fn) const {
    std::shared_lock lock(mu_);
    return std::forward<Fn>(fn)(static_cast<const T&>(value_));
  }

  // A copy taken under the read lock.
  T snapshot() const {
    std::shared_lock lock(mu_);
    return value_;
  }

 private:
  mutable std::shared_mutex mu_;
  T value_{};
};

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_LOCKED_H_
