// The HTTP server under the panel: plain HTTP/1.1 on one listening socket,
// one thread per connection up to a cap, and no SO_REUSEPORT, so a second
// process cannot bind the same port. A failed accept (a connection whose
// peer gave up while it waited, an interruption, a passing shortage) is
// tried again: the listener, and every connection queued on it, stays until
// Shutdown.
//
// A connection is kept open for a further request (as browsers expect, so a
// page polling every few seconds does not pay a new connection and thread
// each time) only after an HTTP/1.1 request that brought no body at all and
// an answer below 400 that is not a stream: the unread rest of a refused body
// can never be read as a further request. Kept open, it waits for its next request head as a
// new connection waits for its first (so at the cap it gives way to a
// newcomer), at most the keep-alive time-out, and for at most
// `max_requests_per_connection` requests; a shutdown ends the wait at once.
// Bytes sent ahead of their turn (pipelining) close the connection after the
// answer before them. Answers go
// out as the handler made them: the server never compresses on the fly
// (event streams and JSON included), so no answer pays a compressor.
//
// Framing that a proxy in front of the panel could read differently is
// refused with 400 and the connection closed: a repeated Content-Length or
// one that is not a plain number, Content-Length together with
// Transfer-Encoding, a Transfer-Encoding other than "chunked", and request
// heads over the size or header count limits. A chunked body whose chunk
// sizes do not parse ends the exchange there (the body reader fails).
//
// This is the only place that knows the underlying HTTP library.
#ifndef COBBLEDEN_HTTP_SERVER_H_
#define COBBLEDEN_HTTP_SERVER_H_

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/status.h"
#include "http/request.h"
#include "http/response.h"

namespace cobbleden::http {

class Server {
 public:
  using Handler = std::function<void(Request&, Response&)>;

  struct Options {
    int read_timeout_sec = 10;   // per receive of a body
    int write_timeout_sec = 60;  // per send; ends streams to stalled clients
    // Connections served at once (ConnectionGate); beyond that a newcomer
    // replaces the connection that has waited longest for its request head,
    // or is answered 503 when none is waiting.
    size_t max_connections = 256;
    // The whole request head (request line and headers) must arrive within
    // this time and these sizes, or the connection is closed (400 when too
    // large).
    int head_timeout_ms = 5000;
    size_t max_head_bytes = 16 << 10;
    size_t max_header_count = 100;
    // A kept-open connection is closed when no further request begins within
    // this time (longer than the browser's 5-second poll), or once it has
    // carried this many requests; 1 closes every connection after its first.
    int keep_alive_timeout_sec = 15;
    size_t max_requests_per_connection = 100;
  };

  explicit Server(Handler handler) : Server(std::move(handler), Options{}) {}
  Server(Handler handler, Options options);
  // Shuts down and waits for every connection thread.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on host:port; port 0 picks a free port. The socket is
  // close-on-exec and uses SO_REUSEADDR only. Fails when the address is taken.
  Status Bind(const std::string& host, int port);
  // The bound port (after Bind).
  int port() const { return port_; }

  // Serves until Shutdown; returns at once when Shutdown came first. Gives
  // an error only when serving fails by itself.
  Status Serve();
  // Stops accepting, tells open streams to end, and waits for connection
  // threads. Safe to call from any thread, more than once.
  void Shutdown();

  // Connection threads currently alive (for tests and benchmarks).
  int active_connections() const;
  // Connections waiting for a request head, kept-open ones between
  // requests included (for tests).
  int head_waits() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace cobbleden::http

#endif  // COBBLEDEN_HTTP_SERVER_H_
