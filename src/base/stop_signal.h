// A signal without values that is only ever closed: background loops wait on
// it between rounds and end when it closes.
#ifndef COBBLEDEN_BASE_STOP_SIGNAL_H_
#define COBBLEDEN_BASE_STOP_SIGNAL_H_

#include <chrono>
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

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_STOP_SIGNAL_H_
