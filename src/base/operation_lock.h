// The panel's operation lock: serialises every operation that starts the
// game server or changes its files or configuration. It also counts the
// operations that held it, so that work which waited (the automatic restart
// after a crash) can tell whether anything changed the server meanwhile.
//
// lock() and try_lock() count as an operation; LockQuietly() holds the lock
// for work that leaves the server as it is (reads, the panel's own lists,
// chat broadcasts) and is not counted, so it never holds back crash
// recovery. Meets the Lockable requirements, so
// std::lock_guard and std::unique_lock work with it.
#ifndef COBBLEDEN_BASE_OPERATION_LOCK_H_
#define COBBLEDEN_BASE_OPERATION_LOCK_H_

#include <atomic>
#include <cstdint>
#include <mutex>

namespace cobbleden {

class OperationLock {
 public:
  void lock() {
    mu_.lock();
    operations_.fetch_add(1, std::memory_order_relaxed);
  }
  bool try_lock() {
    if (!mu_.try_lock()) return false;
    operations_.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  void unlock() { mu_.unlock(); }

  // Holds the lock without counting as an operation; release with unlock()
  // (or hand it to a std::unique_lock with std::adopt_lock).
  void LockQuietly() { mu_.lock(); }
  std::unique_lock<OperationLock> HoldQuietly() {
    LockQuietly();
    return std::unique_lock<OperationLock>(*this, std::adopt_lock);
  }

  // Counted when the work starts the server or changes its files or
  // configuration, quiet otherwise.
  std::unique_lock<OperationLock> Hold(bool changes_server) {
    if (!changes_server) return HoldQuietly();
    return std::unique_lock<OperationLock>(*this);
  }

  // How many counted holds have begun since the panel started.
  uint64_t operations() const { return operations_.load(std::memory_order_relaxed); }

 private:
  std::mutex mu_;
  std::atomic<uint64_t> operations_{0};
};

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_OPERATION_LOCK_H_
