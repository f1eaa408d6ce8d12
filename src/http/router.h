// Maps a method and an exact request path to a handler. A path with a
// trailing slash or an extra segment does not match; the query string takes
// no part. A known path asked with a method it was not registered for is
// answered 405 {"error":"method not allowed"}, with an Allow header when the
// path takes exactly one method. Paths that match nothing go to the fallback
// handler (the browser files).
#ifndef COBBLEDEN_HTTP_ROUTER_H_
#define COBBLEDEN_HTTP_ROUTER_H_

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/request.h"
#include "http/response.h"

namespace cobbleden::http {

// Registers a handler for every method of a path.
inline constexpr char kAnyMethod[] = "*";

class Router {
 public:
  using Handler = std::function<void(Request&, Response&)>;

  // Registers a handler for one method (or kAnyMethod) of one exact path.
  // Registering the same method and path twice keeps the later handler.
  void Handle(const std::string& method, const std::string& path, Handler handler);
  void SetFallback(Handler handler) { fallback_ = std::move(handler); }

  void Serve(Request& req, Response& res) const;

 private:
  struct Entry {
    std::string method;
    Handler handler;
  };
  std::unordered_map<std::string, std::vector<Entry>> routes_;
  Handler fallback_;
};

}  // namespace cobbleden::http

#endif  // COBBLEDEN_HTTP_ROUTER_H_
