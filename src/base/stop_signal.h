// A signal without values that is only ever closed: background loops wait on
// it between rounds and end when it closes.
#ifndef COBBLEDEN_BASE_STOP_SIGNAL_H_
#define COBBLEDEN_BASE_STOP_SIGNAL_H_

#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace cobbleden {

class StopSignal {
 public:
  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  bool closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }
  // Waits up to `d`; true when the signal closed (at once or meanwhile).
  template <typename Rep, typename Period>
  bool WaitFor(std::chrono::duration<Rep, Period> d) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, d, [&] { return closed_; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
};

// Calls `cycle` once every `period` on the steady clock, the first time one
// period from now, until `stop` closes. A cycle that overruns moves the
// schedule on instead of making up the missed rounds.
template <typename Cycle>
void RunEvery(StopSignal& stop, std::chrono::milliseconds period, Cycle&& cycle) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point next = Clock::now() + period;
  for (;;) {
    const Clock::duration wait = std::max(next - Clock::now(), Clock::duration::zero());
    if (stop.WaitFor(wait)) return;
    cycle();
    next += period;
    if (next < Clock::now()) next = Clock::now();
  }
}

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_STOP_SIGNAL_H_
