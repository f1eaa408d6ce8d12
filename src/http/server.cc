#include "http/server.h"

#include <chrono>
#include <algorithm>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "base/strings.h"
#include "http/connection_gate.h"
#include "platform/socket.h"

namespace cobbleden::http {

namespace {

// Set on the accept thread while it runs a connection the gate refused.
thread_local bool t_refused = false;
// Set on the accept thread while it serves a connection itself: it must not
// wait there for a further request.
thread_local bool t_on_accept_thread = false;
// Whether the request being served on this thread may leave its connection
// open for another: set once its head has been read, cleared by whatever
// must close the connection after the answer.
thread_local bool t_keep_open = false;
// Set while the answer being written is a stream: its writes go out at once.
thread_local bool t_stream_answer = false;

// Runs every connection the gate admits on a thread of its own; a refused
// one is answered on the accept thread. shutdown() waits until every
// connection thread has finished.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  ThreadPerConnection(std::atomic<int>* active, ConnectionGate* gate) : active_(active), gate_(gate) {}

  void enqueue(std::function<void()> fn) override {
    if (!gate_->Admit()) {
      t_refused = true;
      fn();
      t_refused = false;
      return;
    }
    active_->fetch_add(1);
    try {
      std::thread([this, fn = std::move(fn)] {
        fn();
        Done();
      }).detach();
    } catch (const std::system_error&) {
      // No thread could be created: serve this connection on the accept
      // thread rather than dropping it.
      t_on_accept_thread = true;
      fn();
      t_on_accept_thread = false;
      Done();
    }
  }

  void shutdown() override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return active_->load() == 0; });
  }

 private:
  void Done() {
    gate_->Leave();
    std::lock_guard lock(mu_);
    active_->fetch_sub(1);
    cv_.notify_all();
  }

  std::atomic<int>* active_;
  ConnectionGate* gate_;
  std::mutex mu_;
  std::condition_variable cv_;
};

class SinkAdapter : public StreamSink {
 public:
  SinkAdapter(httplib::DataSink& sink, const std::atomic<bool>& stopping)
      : sink_(sink), stopping_(stopping) {}

  bool Write(std::string_view data) override {
    if (data.empty()) return IsOpen();
    return sink_.write(data.data(), data.size());
  }
  bool IsOpen() override { return !stopping_.load() && sink_.is_writable(); }
  void Abort() override { aborted_ = true; }
  bool aborted() const { return aborted_; }

 private:
  httplib::DataSink& sink_;
  const std::atomic<bool>& stopping_;
  bool aborted_ = false;
};

// The library compresses an answer on the fly whenever the request's
// Accept-Encoding names a coding it knows (even with a q-value of 0). Nothing
// here is worth that cost on the request path (browser files come compressed
// from the build), so once the header has been handed to our Request the
// library's copy is dropped. The library owns the request object as a
// non-const local; only its handler interface is const.
void DisableLibraryCompression(const httplib::Request& req) {
  const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
}

// The answer to `req` closes its connection: the library writes
// "Connection: close" for a request that asked for it.
void CloseAfter(const httplib::Request& req) {
  t_keep_open = false;
  auto& headers = const_cast<httplib::Request&>(req).headers;
  headers.erase("Connection");
  headers.emplace("Connection", "close");
}

// Why the request's framing is refused, or nullptr when it is sound.
const char* FramingRefusal(const httplib::Request& req, size_t max_header_count) {
  if (req.headers.size() > max_header_count) return "too many header fields\n";
  const size_t lengths = req.headers.count("Content-Length");
  const size_t codings = req.headers.count("Transfer-Encoding");
  if (lengths > 1) return "repeated Content-Length\n";
  if (lengths == 1 && codings > 0) return "Content-Length together with Transfer-Encoding\n";
  if (lengths == 1) {
    const std::string& v = req.headers.find("Content-Length")->second;
    if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos) {
      return "malformed Content-Length\n";
    }
  }
  if (codings > 1 || (codings == 1 && !EqualsIgnoreCase(req.headers.find("Transfer-Encoding")->second, "chunked"))) {
    return "unsupported Transfer-Encoding\n";
  }
  return nullptr;
}

bool ExpectsNoBody(const std::string& method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

// Answers with a fixed text and closes: for connections turned away before
// the library reads anything. With `drain`, what the client already sent is
// read and dropped for a moment, so the close does not reset the answer
// away (not on the accept thread, which must not wait).
void AnswerAndClose(platform::Socket sock, int status, const char* reason, const char* text, bool drain) {
  std::string out = StrFormat(
      "HTTP/1.1 %d %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %zu\r\n"
      "Connection: close\r\n\r\n%s",
      status, reason, strlen(text), text);
  (void)platform::SendSome(sock, out.data(), out.size(), /*dont_wait=*/true);
  platform::ShutdownSocket(sock, /*write_only=*/true);
  char sink[4096];
  for (int i = 0; drain && i < 16; i++) {
    if (!platform::WaitSocket(sock, false, 50).ready ||
        platform::ReceiveSome(sock, sink, sizeof sink, false, /*dont_wait=*/true) <= 0) {
      break;
    }
  }
  platform::CloseSocket(sock);
}

bool HasHeadEnd(const char* data, size_t n) {
  std::string_view v(data, n);
  return v.find("\r\n\r\n") != std::string_view::npos || v.find("\n\n") != std::string_view::npos;
}

enum class HeadWait { kReady, kTooLarge, kGone };

// Waits until the socket holds a whole request head (its end seen by peeking
// without reading), at most `max_bytes` of it, within `head_ms` of the start
// of the wait; on a kept-open connection (`idle_ms` > 0) the head's first
// byte may take up to `idle_ms`, and the rest `head_ms` from that byte. The
// gate may end the wait early by shutting the socket down. SO_RCVLOWAT makes
// poll wake only when more has arrived than was already seen.
HeadWait WaitForHead(platform::Socket sock, ConnectionGate& gate, int idle_ms, int head_ms, size_t max_bytes) {
  ConnectionGate::WaitId id = gate.BeginHeadWait([sock] { platform::ShutdownSocket(sock); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(idle_ms > 0 ? idle_ms : head_ms);
  bool begun = idle_ms <= 0;
  std::string buf(max_bytes, '\0');
  HeadWait result = HeadWait::kGone;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const platform::SocketReady ready = platform::WaitSocket(sock, false, int(left.count()));
    if (!ready.ready && !ready.hangup && !ready.error) break;
    long n = platform::ReceiveSome(sock, buf.data(), buf.size(), /*peek=*/true, /*dont_wait=*/true);
    if (n < 0 && platform::LastSocketErrorWouldBlock()) continue;
    if (n <= 0) break;
    if (!begun) {
      begun = true;
      deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(head_ms);
    }
    if (HasHeadEnd(buf.data(), size_t(n))) {
      result = HeadWait::kReady;
      break;
    }
    if (size_t(n) >= max_bytes) {
      result = HeadWait::kTooLarge;
      break;
    }
    if (ready.hangup || ready.error) break;  // ended mid-head
    if (!platform::SetReceiveLowWater(sock, int(n) + 1)) {
      // Without the option the socket stays readable: look again shortly.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  gate.EndHeadWait(id);
  platform::SetReceiveLowWater(sock, 1);
  return result;
}

void Endpoint(platform::Socket sock, bool peer, std::string& ip, int& port) {
  platform::SocketEndpoint(sock, peer, &ip, &port);
}

// One accepted socket as the library's stream: reads wait up to the read
// time-out, writes up to the write time-out; small reads are served from a
// buffer (the library reads request heads a byte at a time).
//
// The library writes an answer's head and its body apart. Sent apart, the
// head wakes the client, which reads it and waits again for the body: on an
// idle machine that costs more than the whole answer. So an answer's first
// write (its head) is held and goes out with the start of the next one, or
// at EndAnswer() when nothing follows (called after each request),
// or before any read (a "100 Continue" must reach the client before its
// body is read). A stream's writes go out at once, head included.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(platform::Socket sock, int read_timeout_ms, int write_timeout_ms)
      : sock_(sock), read_timeout_ms_(read_timeout_ms), write_timeout_ms_(write_timeout_ms) {}

  bool is_readable() const override { return Wait(false, read_timeout_ms_); }
  // Writable and not closed by the peer (an event stream learns this way
  // that its browser went away).
  bool is_writable() const override { return Wait(true, write_timeout_ms_) && PeerOpen(); }

  ssize_t read(char* ptr, size_t size) override {
    if (!SendHeld()) return -1;
    if (pos_ < len_) return TakeBuffered(ptr, size);
    if (!is_readable()) return -1;
    if (size >= sizeof buf_) return Recv(ptr, size);
    ssize_t n = Recv(buf_, sizeof buf_);
    if (n <= 0) return n;
    pos_ = 0;
    len_ = size_t(n);
    return TakeBuffered(ptr, size);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (size == 0) return 0;
    const bool first = !wrote_;
    wrote_ = true;
    if (first && !t_stream_answer && size <= kMaxHeld) {
      held_.assign(ptr, size);
      return ssize_t(size);
    }
    if (!held_.empty()) {
      if (t_stream_answer) {
        if (!SendHeld()) return -1;
      } else {
        // The held head and as much of this write as fits go out as one.
        const size_t taken = std::min(size, kMaxHeld);
        held_.append(ptr, taken);
        return SendHeld() ? ssize_t(taken) : -1;
      }
    }
    if (!is_writable()) return -1;
    return ssize_t(platform::SendSome(sock_, ptr, size));
  }

  // Ends an answer: sends what is held; false when the client could not
  // take it in time. The next answer's first write is held again.
  bool EndAnswer() {
    wrote_ = false;
    return SendHeld();
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Endpoint(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Endpoint(sock_, false, ip, port); }
  socket_t socket() const override { return socket_t(sock_); }

  // Bytes read from the socket but not yet taken by the library.
  bool has_buffered() const { return pos_ < len_; }

 private:
  bool Wait(bool for_write, int timeout_ms) const {
    const platform::SocketReady r = platform::WaitSocket(sock_, for_write, timeout_ms);
    return r.ready && !r.error && !(for_write && r.hangup);
  }

  bool PeerOpen() const {
    const platform::SocketReady r = platform::WaitSocket(sock_, false, 0);
    if (!r.ready && !r.hangup) return true;
    char c;
    return platform::ReceiveSome(sock_, &c, 1, /*peek=*/true, /*dont_wait=*/true) != 0;
  }

  ssize_t Recv(char* ptr, size_t size) { return ssize_t(platform::ReceiveSome(sock_, ptr, size)); }

  ssize_t TakeBuffered(char* ptr, size_t size) {
    size_t n = std::min(size, len_ - pos_);
    memcpy(ptr, buf_ + pos_, n);
    pos_ += n;
    return ssize_t(n);
  }

  bool SendHeld() {
    size_t sent = 0;
    while (sent < held_.size()) {
      if (!is_writable()) break;
      const long n = platform::SendSome(sock_, held_.data() + sent, held_.size() - sent);
      if (n <= 0) break;
      sent += size_t(n);
    }
    const bool all = sent == held_.size();
    held_.clear();
    return all;
  }

  // The most of an answer held back for one send.
  static constexpr size_t kMaxHeld = 16 * 1024;

  const platform::Socket sock_;
  const int read_timeout_ms_;
  const int write_timeout_ms_;
  std::string held_;    // written by the library, not yet sent
  bool wrote_ = false;  // this answer has written
  char buf_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
};

}  // namespace

// Gives access to the listening socket, whose backlog the library sets to 5,
// takes its connections with an accept loop of its own, and puts the
// connection gate and the head wait in front of the library's reading of
// each connection.
class ListeningServer : public httplib::Server {
 public:
  // Takes connections until StopAccepting, each run through the task queue;
  // waits for the queue's connections before it returns. False when the
  // listener failed by itself.
  //
  // The library's own loop closes the listening socket on any failed accept
  // but one (too many open files) and stops serving: every connection still
  // queued behind it was reset, as a browser's first requests at start-up
  // are when one of its connections gives up before it is taken. Here a
  // failure of one connection, an interruption or a passing shortage is
  // only tried again; only a listener that is gone ends the loop.
  bool AcceptUntilStopped() {
    std::unique_ptr<httplib::TaskQueue> queue(new_task_queue());
    bool ok = true;
    bool failed_before = false;
    while (true) {
      const socket_t listener = svr_sock_;
      if (listener == INVALID_SOCKET) break;
      platform::AcceptFailure failure = platform::AcceptFailure::kNone;
      const platform::Socket sock = platform::AcceptConnection(platform::Socket(listener), &failure);
      if (sock != platform::kNoSocket) {
        failed_before = false;
        platform::SetSocketTimeouts(sock, options_.read_timeout_sec * 1000, options_.write_timeout_sec * 1000);
        queue->enqueue([this, sock] { process_and_close_socket(socket_t(sock)); });
        continue;
      }
      if (svr_sock_ == INVALID_SOCKET) break;  // StopAccepting
      if (failure == platform::AcceptFailure::kListenerGone) {
        ok = false;
        StopAccepting();
        break;
      }
      // A failure that repeats does not spin.
      if (failure == platform::AcceptFailure::kTryLater) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } else if (failed_before) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      failed_before = true;
    }
    queue->shutdown();
    return ok;
  }

  // Closes the listener; an accept under way returns, and the accept loop
  // ends (or never begins). Safe to call more than once.
  void StopAccepting() {
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock == INVALID_SOCKET) return;
    // The shutdown wakes an accept under way, which closing alone does not.
    platform::ShutdownSocket(platform::Socket(sock));
    platform::CloseSocket(platform::Socket(sock));
  }

  // Runs one request the library refuses while parsing (an unknown HTTP
  // version, after the method was looked up) through its reader on this
  // thread, before any connection thread exists. The library builds some
  // tables on first use (the known methods among them); built here, every
  // connection thread starts after them, and a thread sanitizer, which does
  // not see the library's own synchronisation, sees that order too. No
  // handler runs.
  void BuildLibraryTables() {
    class Refused : public httplib::Stream {
     public:
      bool is_readable() const override { return true; }
      bool is_writable() const override { return true; }
      ssize_t read(char* ptr, size_t size) override {
        const size_t n = std::min(size, in_.size() - pos_);
        memcpy(ptr, in_.data() + pos_, n);
        pos_ += n;
        return ssize_t(n);
      }
      ssize_t write(const char*, size_t size) override { return ssize_t(size); }
      void get_remote_ip_and_port(std::string& ip, int& port) const override { ip = "127.0.0.1", port = 0; }
      void get_local_ip_and_port(std::string& ip, int& port) const override { ip = "127.0.0.1", port = 0; }
      socket_t socket() const override { return INVALID_SOCKET; }

     private:
      const std::string in_ = "GET / HTTP/0.0\r\n\r\n";
      size_t pos_ = 0;
    };
    Refused stream;
    bool closed = false;
    process_request(stream, true, closed, nullptr);
  }

  void WidenBacklog() {
    socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
  }

  void SetLimits(ConnectionGate* gate, const cobbleden::http::Server::Options& options) {
    gate_ = gate;
    options_ = options;
  }

 private:
  bool process_and_close_socket(socket_t library_sock) override {
    const platform::Socket sock = platform::Socket(library_sock);
    if (t_refused) {
      AnswerAndClose(sock, 503, "Service Unavailable", "too many connections\n", false);
      return true;
    }
    const size_t max_requests = t_on_accept_thread ? 1 : std::max<size_t>(options_.max_requests_per_connection, 1);
    ConnectionStream stream(sock, options_.read_timeout_sec * 1000, options_.write_timeout_sec * 1000);
    bool ok = true;
    int idle_ms = 0;  // the first head is timed from the accept
    for (size_t served = 0; served < max_requests; served++) {
      switch (WaitForHead(sock, *gate_, idle_ms, options_.head_timeout_ms, options_.max_head_bytes)) {
        case HeadWait::kReady:
          break;
        case HeadWait::kTooLarge:
          AnswerAndClose(sock, 400, "Bad Request", "request head too large\n", true);
          return true;
        case HeadWait::kGone:
          platform::ShutdownSocket(sock);
          platform::CloseSocket(sock);
          return ok;
      }
      const bool last = served + 1 == max_requests;
      t_keep_open = false;
      t_stream_answer = false;
      bool closed = false;
      ok = process_request(stream, last, closed, [last, &stream](httplib::Request& req) {
        // Only an HTTP/1.1 request without any body, and with nothing sent
        // after it ahead of its turn, may leave the connection open.
        t_keep_open = !last && req.version == "HTTP/1.1" && !req.has_header("Content-Length") &&
                      !req.has_header("Transfer-Encoding") && !stream.has_buffered();
        if (!t_keep_open) CloseAfter(req);
      });
      if (!stream.EndAnswer()) ok = false;
      // A request the library refused while reading its head never reached
      // the line above, so it closes too.
      if (!ok || closed || !t_keep_open || stream.has_buffered()) break;
      idle_ms = options_.keep_alive_timeout_sec * 1000;
    }
    platform::ShutdownSocket(sock);
    platform::CloseSocket(sock);
    return ok;
  }

  ConnectionGate* gate_ = nullptr;
  cobbleden::http::Server::Options options_;
};

struct Server::Impl {
  explicit Impl(size_t max_connections) : gate(max_connections) {}

  Handler handler;
  ConnectionGate gate;
  ListeningServer http;
  std::atomic<bool> stopping{false};
  std::atomic<int> active{0};
  std::atomic<bool> serving{false};

  void Dispatch(const httplib::Request& hreq, httplib::Response& hres,
                const httplib::ContentReader* reader) {
    std::string raw_query;
    size_t q = hreq.target.find('?');
    if (q != std::string::npos) raw_query = hreq.target.substr(q + 1);
    Request req(hreq.method, hreq.path, raw_query);
    for (const auto& [k, v] : hreq.headers) req.AddHeader(k, v);
    DisableLibraryCompression(hreq);
    // A request with neither a length nor a chunked body has no body; asking
    // the reader would wait for one until the read time-out.
    const bool has_body = hreq.has_header("Content-Length") || hreq.has_header("Transfer-Encoding");
    if (reader && has_body) {
      req.SetBodySource(
          [reader](const Request::ChunkFn& fn) {
            return (*reader)([&](const char* d, size_t n) { return fn(std::string_view(d, n)); });
          },
          [reader](const Request::PartFn& on_part, const Request::ChunkFn& on_data) {
            return (*reader)(
                [&](const httplib::MultipartFormData& f) {
                  return on_part(MultipartPart{f.name, f.filename, f.content_type});
                },
                [&](const char* d, size_t n) { return on_data(std::string_view(d, n)); });
          });
    }

    Response res;
    handler(req, res);
    req.DrainBody();

    hres.status = res.status();
    std::string content_type = "text/plain; charset=utf-8";
    for (const auto& [k, v] : res.headers()) {
      if (EqualsIgnoreCase(k, "Content-Type")) {
        content_type = v;
      } else if (EqualsIgnoreCase(k, "Connection")) {
        // Whether the connection stays open is the server's to say.
        continue;
      } else {
        hres.set_header(k, v);
      }
    }
    if (res.is_stream()) {
      // A stream ends only when one side goes; its connection ends with it.
      CloseAfter(hreq);
      t_stream_answer = true;
      Response::StreamFn fn = res.stream();
      hres.set_chunked_content_provider(content_type, [this, fn](size_t, httplib::DataSink& sink) {
        SinkAdapter adapter(sink, stopping);
        fn(adapter);
        // An aborted answer ends without its closing chunk, so the client
        // sees it cut off rather than complete.
        if (adapter.aborted()) return false;
        sink.done();
        return true;
      });
    } else {
      hres.set_content(res.body(), content_type);
    }
  }
};

Server::Server(Handler handler, Options options)
    : impl_(std::make_unique<Impl>(options.max_connections)) {
  impl_->handler = std::move(handler);
  impl_->http.SetLimits(&impl_->gate, options);
  httplib::Server& h = impl_->http;
  std::atomic<int>* active = &impl_->active;
  ConnectionGate* gate = &impl_->gate;
  h.new_task_queue = [active, gate] { return new ThreadPerConnection(active, gate); };
  h.set_socket_options([](socket_t sock) { platform::PrepareListener(platform::Socket(sock)); });
  h.set_keep_alive_max_count(std::max<size_t>(options.max_requests_per_connection, 1));
  h.set_keep_alive_timeout(options.keep_alive_timeout_sec);
  h.set_tcp_nodelay(true);
  h.set_read_timeout(options.read_timeout_sec, 0);
  h.set_write_timeout(options.write_timeout_sec, 0);

  // Requests that carry no body by nature are refused when they bring one,
  // before anything reads it: the library would buffer such a body whole.
  // Framing comes first: the headers as the library parsed them are checked
  // for what another reader of the same bytes could take differently.
  const size_t max_header_count = options.max_header_count;
  h.set_pre_routing_handler([max_header_count](const httplib::Request& req, httplib::Response& res) {
    const char* refusal = FramingRefusal(req, max_header_count);
    if (!refusal && ExpectsNoBody(req.method) &&
        (req.has_header("Transfer-Encoding") ||
         (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0"))) {
      refusal = "request body is not allowed\n";
    }
    if (refusal) {
      DisableLibraryCompression(req);
      CloseAfter(req);
      res.status = 400;
      res.set_content(refusal, "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // An answer that refuses a request (the library's own included, for a head
  // it could not read) closes the connection.
  h.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request& req, httplib::Response&) {
        CloseAfter(req);
        return httplib::Server::HandlerResponse::Unhandled;
      }));

  Impl* impl = impl_.get();
  auto plain = [impl](const httplib::Request& req, httplib::Response& res) {
    impl->Dispatch(req, res, nullptr);
  };
  auto with_body = [impl](const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& reader) {
    impl->Dispatch(req, res, &reader);
  };
  h.Get(".*", plain);
  h.Options(".*", plain);
  h.Post(".*", with_body);
  h.Put(".*", with_body);
  h.Patch(".*", with_body);
  h.Delete(".*", with_body);
}

Server::~Server() { Shutdown(); }

Status Server::Bind(const std::string& host, int port) {
  if (port == 0) {
    int p = impl_->http.bind_to_any_port(host);
    if (p <= 0) return InternalError("listen tcp " + host + ":0: could not bind");
    port_ = p;
    impl_->http.WidenBacklog();
    return Status::Ok();
  }
  if (!impl_->http.bind_to_port(host, port)) {
    std::string addr = Contains(host, ":") ? "[" + host + "]" : host;
    return InternalError(StrFormat("listen tcp %s:%d: address already in use", addr.c_str(), port));
  }
  port_ = port;
  impl_->http.WidenBacklog();
  return Status::Ok();
}

Status Server::Serve() {
  // `serving` is raised before `stopping` is looked at, and Shutdown raises
  // `stopping` before it looks at `serving`: a Shutdown that comes first is
  // seen here, one that comes later sees Serve and stops it.
  impl_->serving = true;
  if (impl_->stopping.load()) {
    impl_->serving = false;
    return Status::Ok();
  }
  impl_->http.BuildLibraryTables();
  bool ok = impl_->http.AcceptUntilStopped();
  impl_->serving = false;
  if (!ok && !impl_->stopping.load()) return InternalError("http: the server stopped serving");
  return Status::Ok();
}

void Server::Shutdown() {
  impl_->stopping = true;
  // Connections kept open between requests stop waiting for the next one.
  impl_->gate.Close();
  // A Serve under way ends its accept loop, and one that has not reached it
  // yet finds the listener closed. The loop waits for connection threads
  // before it returns; wait here for that, and for nothing to be left.
  impl_->http.StopAccepting();
  while (impl_->active.load() > 0 || impl_->serving.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int Server::active_connections() const { return impl_->active.load(); }

int Server::head_waits() const { return int(impl_->gate.head_waits()); }

}  // namespace cobbleden::http
