/*
 * Fans console lines out to a bounded history, one bounded queue per listener, and the registered
 * watches. Publish numbers and distributes a line under the hub's exclusive lock, so history and
 * queues agree on one order, and it wakes readers after letting go. Locks nest one way, the hub's
 * before a queue's or a watch's, and a waiting reader holds only the inner one. Subscriptions and
 * watches keep a plain pointer to the hub, so it must outlive them.
 */
#include "events/event_hub.h"

#include <ctime>

#include "base/strings.h"
#include "platform/calendar.h"

namespace cobbleden {

namespace {

// The local wall clock as hh:mm:ss, formatted once per second per thread.
std::string ClockNow() {
  // Being per thread, the cache needs no lock; -1 makes a thread's first call format the time.
  thread_local time_t cached_sec = -1;
  thread_local char cached[9] = {0};
  time_t now = time(nullptr);
  if (now != cached_sec) {
    long offset = 0;
    const struct tm tm = platform::LocalCalendar(int64_t(now), &offset);
    strftime(cached, sizeof cached, "%H:%M:%S", &tm);
    cached_sec = now;
  }
  return std::string(cached, 8);
}

// The text cut to at most `max` bytes, ending on a UTF-8 character
// boundary, followed by how many bytes were cut.
std::string CutText(std::string_view text, size_t max) {
  // Needs text.size() > max, since text[keep] is read first. With max 8192 and 8191 letters before
  // a three-byte character, text[8192] is a continuation byte, so keep drops to 8191 and 3 bytes
  // are reported cut.
  size_t keep = max;
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) keep--;
  std::string out(text.substr(0, keep));
  out += "\u2026 (" + std::to_string(text.size() - keep) + " bytes cut)";
  return out;
}

}  // namespace

ConsoleLinePtr SkipNotice(size_t skipped) {
  return std::make_shared<ConsoleLine>(ConsoleLine{
      ClockNow(), "(" + std::to_string(skipped) + " lines skipped: the browser fell behind)", "panel"});
}

void WriteJson(JsonWriter& w, const ConsoleLine& line) {
  w.BeginObject().Field("time", line.time).Field("text", line.text).Field("kind", line.kind);
  // Counts start at 1, so 0 marks a notice made for one stream, and the field is left out.
  if (line.seq) w.Field("seq", (unsigned long long)line.seq);
  w.EndObject();
}

bool ListenerQueue::TryPut(ConsoleLinePtr line, bool* wake) {
  std::lock_guard lock(mu_);
  if (closed_) return false;
  if (size_ == kCapacity) {
    // The oldest queued line makes room; it joins the gap at the queue's
    // front, which therefore always stands for lines next to one another.
    ring_[head_].reset();
    // With head_ 0 and 64 lines queued, head_ becomes 1 and size_ 63, so the new line lands in
    // slot (1 + 63) % 64 = 0, the one just freed.
    head_ = (head_ + 1) % kCapacity;
    size_--;
    skipped_++;
  }
  ring_[(head_ + size_) % kCapacity] = std::move(line);
  size_++;
  // Only the put that ends a wait wakes the reader.
  *wake = waiting_;
  // Cleared here, not just by the reader, so further puts before it runs don't ask for more
  // wake-ups.
  waiting_ = false;
  return true;
}

ConsoleLinePtr ListenerQueue::Pop(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  if (size_ == 0 && !closed_) {
    waiting_ = true;
    cv_.wait_for(lock, timeout, [&] { return size_ > 0 || closed_; });
    waiting_ = false;
  }
  // The lost lines were older than all those queued, so their notice goes first. A gap arises only
  // in a full queue and is reported before any line leaves, so the wait above needn't look at
  // skipped_.
  if (skipped_ > 0) {
    size_t n = skipped_;
    skipped_ = 0;
    return SkipNotice(n);
  }
  if (size_ == 0) return nullptr;
  ConsoleLinePtr line = std::move(ring_[head_]);
  head_ = (head_ + 1) % kCapacity;
  size_--;
  return line;
}

size_t ListenerQueue::PopAll(std::vector<ConsoleLinePtr>* out, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  if (size_ == 0 && !closed_) {
    waiting_ = true;
    cv_.wait_for(lock, timeout, [&] { return size_ > 0 || closed_; });
    waiting_ = false;
  }
  // Counted before the loop and raised by one for a notice: after 66 puts into an empty queue, 64
  // lines and a notice give 65.
  size_t n = size_;
  if (skipped_ > 0) {
    out->push_back(SkipNotice(skipped_));
    skipped_ = 0;
    n++;
  }
  for (size_t i = 0; i < size_; i++) {
    out->push_back(std::move(ring_[head_]));
    head_ = (head_ + 1) % kCapacity;
  }
  size_ = 0;
  return n;
}

void ListenerQueue::Close() {
  {
    std::lock_guard lock(mu_);
    // Set under the lock so a reader can't test the condition, miss the change and then sleep
    // through the notify. Lines already queued can still be popped.
    closed_ = true;
  }
  cv_.notify_all();
}

bool ListenerQueue::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

void EventHub::Subscription::Cancel() {
  if (hub_ && queue_) {
    // Unregistering first means no later Publish finds the queue. Clearing hub_ afterwards makes a
    // second call, such as the destructor's after an explicit Cancel, do nothing.
    hub_->Remove(queue_);
    queue_->Close();
  }
  hub_ = nullptr;
}

EventHub::EventHub(size_t max_history, size_t max_listeners)
    : max_(max_history), max_listeners_(max_listeners) {
  ring_.reserve(max_);
}

void EventHub::Publish(std::string_view text, std::string_view kind) {
  auto line = std::make_shared<ConsoleLine>(ConsoleLine{ClockNow(), std::string(text), std::string(kind)});
  std::shared_ptr<ConsoleLine> kept = line;
  if (text.size() > kMaxHistoryLineBytes) {
    kept = std::make_shared<ConsoleLine>(
        ConsoleLine{line->time, CutText(text, kMaxHistoryLineBytes), line->kind});
  }
  // Readers that were waiting are woken after the lock is released, so the
  // lock is never held across a wake-up.
  std::shared_ptr<ListenerQueue> to_wake[8];
  size_t wakes = 0;
  std::vector<std::shared_ptr<ListenerQueue>> more_wakes;
  std::vector<std::shared_ptr<LineWatch>> matched;
  {
    std::unique_lock lock(mu_);
    // Both copies get the number before any reader can see them; for a short line they are the
    // same object.
    line->seq = kept->seq = ++published_;
    if (ring_.size() < max_) {
      ring_.push_back(kept);
    } else if (max_ > 0) {
      ring_[ring_start_] = kept;
      ring_start_ = (ring_start_ + 1) % max_;
    }
    for (const auto& w : watches_) {
      if (w->Offer(text)) matched.push_back(w);
    }
    for (const auto& q : listeners_) {
      bool wake = false;
      if (q->TryPut(line, &wake) && wake) {
        if (wakes < 8) {
          to_wake[wakes++] = q;
        } else {
          more_wakes.push_back(q);
        }
      }
    }
  }
  // The shared pointers keep a queue or watch alive here even if its owner drops it once the lock
  // is released.
  for (size_t i = 0; i < wakes; i++) to_wake[i]->Wake();
  for (const auto& q : more_wakes) q->Wake();
  for (const auto& w : matched) w->Wake();
}

bool LineWatch::Offer(std::string_view text) {
  std::lock_guard lock(mu_);
  // Only the first match returns true, and seen_ is never reset, so later waits succeed at once.
  if (seen_ || text.find(part_) == std::string_view::npos) return false;
  seen_ = true;
  return true;
}

bool LineWatch::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [this] { return seen_; });
}

EventHub::Watch::~Watch() {
  std::unique_lock lock(hub_->mu_);
  std::erase(hub_->watches_, watch_);
}

std::unique_ptr<EventHub::Watch> EventHub::WatchFor(std::string part) {
  auto watch = std::make_shared<LineWatch>(std::move(part));
  {
    std::unique_lock lock(mu_);
    watches_.push_back(watch);
  }
  return std::make_unique<Watch>(this, std::move(watch));
}

Result<std::unique_ptr<EventHub::Subscription>> EventHub::Subscribe() {
  auto queue = std::make_shared<ListenerQueue>();
  {
    std::unique_lock lock(mu_);
    // Checked under the same lock as the insertion, so two simultaneous callers can't both take
    // the last place.
    if (listeners_.size() >= max_listeners_) {
      return Status::Error(Code::kTooManyRequests,
                           StrFormat("too many console streams are open (at most %zu)", max_listeners_),
                           "Close the panel in other browser tabs or windows.");
    }
    listeners_.push_back(queue);
  }
  return std::make_unique<Subscription>(this, std::move(queue));
}

void EventHub::Remove(const std::shared_ptr<ListenerQueue>& queue) {
  std::unique_lock lock(mu_);
  std::erase(listeners_, queue);
}

std::vector<ConsoleLine> EventHub::History() const {
  std::shared_lock lock(mu_);
  std::vector<ConsoleLine> out;
  out.reserve(ring_.size());
  for (size_t i = 0; i < ring_.size(); i++) out.push_back(*ring_[(ring_start_ + i) % ring_.size()]);
  return out;
}

size_t EventHub::listener_count() const {
  std::shared_lock lock(mu_);
  return listeners_.size();
}

}  // namespace cobbleden
