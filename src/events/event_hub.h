// The one place where lines meant for the browser's console meet: every line
// the game server prints and the panel's own messages. The hub keeps the
// newest lines as history and fans each new line out to every listening
// stream through a bounded queue of its own, so a slow browser loses lines
// instead of slowing the publisher. It loses the oldest ones, so it always
// catches up with the console's latest lines (the end of a burst, such as a
// crash's stack trace, is what the owner needs); the lines it loses are
// replaced by one line that says how many.
//
// Memory is bounded: the history holds at most max_history lines of at most
// kMaxHistoryLineBytes text each (plus the cut notice), so with the default
// 600 lines about 5 MB however long the server's lines are. A stream's queue
// shares the published lines and holds at most kCapacity of them.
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
#include "base/status.h"

namespace cobbleden {

struct ConsoleLine {
  std::string time;  // local hh:mm:ss when published
  std::string text;  // without a line end
  std::string kind;  // "info", "warn", "error" or "panel"
  // The hub's count of published lines, from 1; 0 for a stream's own
  // notices. A page that reads the history after opening the stream drops
  // the stream's lines the history already holds by it.
  uint64_t seq = 0;
};

void WriteJson(JsonWriter& w, const ConsoleLine& line);

using ConsoleLinePtr = std::shared_ptr<const ConsoleLine>;

// The line that stands in for `skipped` lines a stream lost.
ConsoleLinePtr SkipNotice(size_t skipped);

// One listening stream's queue: at most kCapacity lines. A put into a full
// queue drops the oldest queued line into a gap at the queue's front; the
// reader gets one SkipNotice in the gap's place, then the queued lines.
class ListenerQueue {
 public:
  static constexpr size_t kCapacity = 64;

  // Never blocks. False when the line was refused (closed). Sets
  // *wake when a reader waits for this line; the caller then calls Wake()
  // (after releasing its own locks).
  bool TryPut(ConsoleLinePtr line, bool* wake);
  void Wake() { cv_.notify_one(); }
  // The oldest queued line (or the notice of a gap), waiting up to
  // `timeout`; nullptr on time-out or once the queue is closed and empty.
  ConsoleLinePtr Pop(std::chrono::milliseconds timeout);
  // Moves the notice of a gap, if there is one, and every queued line into
  // *out (oldest first), waiting up to `timeout` for the first line.
  // Gives the number of lines added to *out.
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
  size_t skipped_ = 0;  // lines lost in the gap at the queue's front
  bool closed_ = false;
  bool waiting_ = false;
};

// Waits for the first published line that contains a given text. The hub
// offers it every line as the line is published, so unlike a listener's
// queue it cannot overflow and miss the line however busy the console is.
class LineWatch {
 public:
  explicit LineWatch(std::string part) : part_(std::move(part)) {}

  // True once a line containing the text has been published since the
  // watch began, waiting up to `timeout` for it.
  bool Wait(std::chrono::milliseconds timeout);

 private:
  friend class EventHub;
  // With the hub's lock held: true when this is the first matching line;
  // the hub then calls Wake() after releasing its lock.
  bool Offer(std::string_view text);
  void Wake() { cv_.notify_all(); }

  // Constant after construction.
  const std::string part_;

  std::mutex mu_;
  std::condition_variable cv_;
  bool seen_ = false;  // guarded by mu_
};

class EventHub {
 public:
  // A registered line watch; destroying it removes the watch.
  class Watch {
   public:
    Watch(EventHub* hub, std::shared_ptr<LineWatch> watch) : hub_(hub), watch_(std::move(watch)) {}
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    bool Wait(std::chrono::milliseconds timeout) { return watch_->Wait(timeout); }

   private:
    EventHub* hub_;
    std::shared_ptr<LineWatch> watch_;
  };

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

  // Longest text a history line keeps; the rest is replaced by
  // "… (N bytes cut)". Streams get the whole line.
  static constexpr size_t kMaxHistoryLineBytes = 8 << 10;

  explicit EventHub(size_t max_history = 600, size_t max_listeners = 64);

  // Adds one line; never blocks on a listener.
  void Publish(std::string_view text, std::string_view kind);
  // A new listener; kTooManyRequests when max_listeners are already
  // listening (each one holds a connection and a queue).
  Result<std::unique_ptr<Subscription>> Subscribe();
  // Starts watching for a line that contains `part` (see LineWatch). Only
  // the panel's own waits use watches; they do not count as listeners.
  std::unique_ptr<Watch> WatchFor(std::string part);
  // A copy of the history, oldest first.
  std::vector<ConsoleLine> History() const;
  size_t listener_count() const;

 private:
  void Remove(const std::shared_ptr<ListenerQueue>& queue);

  // Constant after construction.
  const size_t max_;
  const size_t max_listeners_;

  mutable std::shared_mutex mu_;
  // Guarded by mu_: the history as a circular buffer, and the listeners.
  std::vector<ConsoleLinePtr> ring_;
  size_t ring_start_ = 0;
  uint64_t published_ = 0;
  std::vector<std::shared_ptr<ListenerQueue>> listeners_;
  std::vector<std::shared_ptr<LineWatch>> watches_;
};

}  // namespace cobbleden

#endif  // COBBLEDEN_EVENTS_EVENT_HUB_H_
