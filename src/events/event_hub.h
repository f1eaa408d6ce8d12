// The one place where lines meant for the browser's console meet: every line
// the game server prints and the panel's own messages. The hub keeps the
// newest lines as history and fans each new line out to every listening
// stream through a bounded queue of its own, so a slow browser loses lines
// instead of slowing the publisher.
#ifndef COBBLEDEN_EVENTS_EVENT_HUB_H_
#define COBBLEDEN_EVENTS_EVENT_HUB_H_

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"

namespace cobbleden {

struct ConsoleLine {
  std::string time;  // local hh:mm:ss when published
  std::string text;  // without a line end
  std::string kind;  // "info", "warn", "error" or "panel"
};

void WriteJson(JsonWriter& w, const ConsoleLine& line);

using ConsoleLinePtr = std::shared_ptr<const ConsoleLine>;

// One listening stream's queue: at most kCapacity lines; a put into a full
// queue drops the line.
class ListenerQueue {
 public:
  static constexpr size_t kCapacity = 64;

  // Never blocks. False when the line was dropped (full or closed). Sets
  // *wake when a reader waits for this line; the caller then calls Wake()
  // (after releasing its own locks).
  bool TryPut(ConsoleLinePtr line, bool* wake);
  void Wake() { cv_.notify_one(); }
  // The oldest queued line, waiting up to `timeout`; nullptr on time-out or
  // once the queue is closed and empty.
  ConsoleLinePtr Pop(std::chrono::milliseconds timeout);
  // Moves every queued line into *out (oldest first), waiting up to
  // `timeout` for the first one. Gives the number moved.
  size_t PopAll(std::vector<ConsoleLinePtr>* out, std::chrono::milliseconds timeout);
  void Close();
  bool closed() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  // Guarded by mu_.
  std::array<ConsoleLinePtr, kCapacity> ring_;
  size_t head_ = 0;
  size_t size_ = 0;
  bool closed_ = false;
  bool waiting_ = false;
};

class EventHub {
 public:
  // A registered listener; destroying it (or Cancel) removes and closes the
  // queue.
  class Subscription {
   public:
    Subscription(EventHub* hub, std::shared_ptr<ListenerQueue> queue)
        : hub_(hub), queue_(std::move(queue)) {}
    ~Subscription() { Cancel(); }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    ListenerQueue& queue() { return *queue_; }
    void Cancel();

   private:
    EventHub* hub_;
    std::shared_ptr<ListenerQueue> queue_;
  };

  explicit EventHub(size_t max_history = 600);

  // Adds one line; never blocks on a listener.
  void Publish(std::string_view text, std::string_view kind);
  std::unique_ptr<Subscription> Subscribe();
  // A copy of the history, oldest first.
  std::vector<ConsoleLine> History() const;
  size_t listener_count() const;

 private:
  void Remove(const std::shared_ptr<ListenerQueue>& queue);

  // Constant after construction.
  const size_t max_;

  mutable std::shared_mutex mu_;
  // Guarded by mu_: the history as a circular buffer, and the listeners.
  std::vector<ConsoleLinePtr> ring_;
  size_t ring_start_ = 0;
  std::vector<std::shared_ptr<ListenerQueue>> listeners_;
};

}  // namespace cobbleden

#endif  // COBBLEDEN_EVENTS_EVENT_HUB_H_
