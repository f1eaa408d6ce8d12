#include "http/server.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "base/strings.h"

namespace cobbleden::http {

namespace {

// Runs every connection on a thread of its own; shutdown() waits until all
// of them have finished.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  explicit ThreadPerConnection(std::atomic<int>* active) : active_(active) {}

  void enqueue(std::function<void()> fn) override {
    active_->fetch_add(1);
    try {
      std::thread([this, fn = std::move(fn)] {
        fn();
        Done();
      }).detach();
    } catch (const std::system_error&) {
      // No thread could be created: serve this connection on the accept
      // thread rather than dropping it.
      fn();
      Done();
    }
  }

  void shutdown() override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return active_->load() == 0; });
  }

 private:
  void Done() {
    std::lock_guard lock(mu_);
    active_->fetch_sub(1);
    cv_.notify_all();
  }

  std::atomic<int>* active_;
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

 private:
  httplib::DataSink& sink_;
  const std::atomic<bool>& stopping_;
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

bool ExpectsNoBody(const std::string& method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

}  // namespace

// Gives access to the listening socket, whose backlog the library sets to 5.
class ListeningServer : public httplib::Server {
 public:
  void WidenBacklog() {
    socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
  }
};

struct Server::Impl {
  Handler handler;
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
        // Every connection carries one request; the server says so itself.
        continue;
      } else {
        hres.set_header(k, v);
      }
    }
    if (res.is_stream()) {
      Response::StreamFn fn = res.stream();
      hres.set_chunked_content_provider(content_type, [this, fn](size_t, httplib::DataSink& sink) {
        SinkAdapter adapter(sink, stopping);
        fn(adapter);
        sink.done();
        return true;
      });
    } else {
      hres.set_content(res.body(), content_type);
    }
  }
};

Server::Server(Handler handler, Options options) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  httplib::Server& h = impl_->http;
  std::atomic<int>* active = &impl_->active;
  h.new_task_queue = [active] { return new ThreadPerConnection(active); };
  h.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    fcntl(sock, F_SETFD, FD_CLOEXEC);
  });
  h.set_keep_alive_max_count(1);
  h.set_tcp_nodelay(true);
  h.set_read_timeout(options.read_timeout_sec, 0);
  h.set_write_timeout(options.write_timeout_sec, 0);

  // Requests that carry no body by nature are refused when they bring one,
  // before anything reads it: the library would buffer such a body whole.
  h.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (ExpectsNoBody(req.method) &&
        (req.has_header("Transfer-Encoding") ||
         (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0"))) {
      DisableLibraryCompression(req);
      res.status = 400;
      res.set_content("request body is not allowed\n", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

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
  impl_->serving = true;
  bool ok = impl_->http.listen_after_bind();
  impl_->serving = false;
  if (!ok && !impl_->stopping.load()) return InternalError("http: the server stopped serving");
  return Status::Ok();
}

void Server::Shutdown() {
  impl_->stopping = true;
  impl_->http.stop();
  // listen_after_bind waits for connection threads before returning; when it
  // was never called, wait here for nothing to be left.
  while (impl_->active.load() > 0 || impl_->serving.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int Server::active_connections() const { return impl_->active.load(); }

}  // namespace cobbleden::http
