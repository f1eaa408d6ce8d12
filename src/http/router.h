// Maps exact request paths to handlers. A path with a trailing slash or an
// extra segment does not match; the query string takes no part. Paths that
// match nothing go to the fallback handler (the browser files).
#ifndef COBBLEDEN_HTTP_ROUTER_H_
#define COBBLEDEN_HTTP_ROUTER_H_

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/request.h"
#include "http/response.h"

namespace cobbleden::http {

class Router {
 public:
  using Handler = std::function<void(Request&, Response&)>;

  // Registers a handler for one exact path. Registering a path twice keeps
  // the later handler.
  void Handle(const std::string& path, Handler handler);
  void SetFallback(Handler handler) { fallback_ = std::move(handler); }

  void Serve(Request& req, Response& res) const;

  // Registered paths in registration order.
  const std::vector<std::string>& paths() const { return order_; }
  bool Has(const std::string& path) const { return routes_.count(path) > 0; }

 private:
  std::unordered_map<std::string, Handler> routes_;
  std::vector<std::string> order_;
  Handler fallback_;
};

}  // namespace cobbleden::http

#endif  // COBBLEDEN_HTTP_ROUTER_H_
