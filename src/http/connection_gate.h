// Admission of connections to the server: at most `max_connections` are
// served at once, each on a thread of its own. A connection still waiting for
// its request head is cheap to let go; at the cap, a newcomer takes the place
// of the one that has waited longest, so idle or slow-header sockets can
// never shut out ordinary requests. When every connection is past its head
// (answering or streaming), newcomers are refused. A kept-alive connection
// waiting for its next request waits as for a head, so it gives way the same.
#ifndef COBBLEDEN_HTTP_CONNECTION_GATE_H_
#define COBBLEDEN_HTTP_CONNECTION_GATE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

namespace cobbleden::http {

class ConnectionGate {
 public:
  explicit ConnectionGate(size_t max_connections) : max_(max_connections) {}

  // Counts in a new connection; false when it must be refused. May end the
  // longest head wait (its `end` runs, under the gate's lock) to make room.
  bool Admit();
  // A connection admitted earlier has ended.
  void Leave();

  // A connection starts or stops waiting for its request head. `end` must
  // make that wait return soon (for a socket, shut it down). The waiter
  // calls EndHeadWait before it closes or hands on its socket.
  using WaitId = uint64_t;
  WaitId BeginHeadWait(std::function<void()> end);
  void EndHeadWait(WaitId id);

  // The server is stopping: every head wait ends now, and any begun later
  // ends as it begins.
  void Close();

  size_t open() const;
  // Connections waiting for a request head now, kept-open ones included.
  size_t head_waits() const;

 private:
  struct Waiter {
    WaitId id;
    std::function<void()> end;
  };

  const size_t max_;
  mutable std::mutex mu_;
  // Guarded by mu_: admitted connections not yet left, and the head waits
  // not yet ended, oldest first.
  size_t open_ = 0;
  bool closed_ = false;
  WaitId next_id_ = 1;
  std::list<Waiter> waiters_;
};

}  // namespace cobbleden::http

#endif  // COBBLEDEN_HTTP_CONNECTION_GATE_H_
