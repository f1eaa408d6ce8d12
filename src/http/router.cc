/*
 * Matches the exact path first and the method second, so an unknown path ends in the fallback or a
 * 404, while a known path without a fitting method gets a 405.
 */
#include "http/router.h"

#include "http/api.h"

namespace cobbleden::http {

void Router::Handle(const std::string& method, const std::string& path, Handler handler) {
  std::vector<Entry>& entries = routes_[path];
  for (Entry& e : entries) {
    if (e.method == method) {
      e.handler = std::move(handler);
      return;
    }
  }
  entries.push_back(Entry{method, std::move(handler)});
}

void Router::Serve(Request& req, Response& res) const {
  auto it = routes_.find(req.path());
  if (it != routes_.end()) {
    for (const Entry& e : it->second) {
      // The first fitting entry wins, so a kAnyMethod entry registered ahead of a specific method
      // hides it.
      if (e.method == req.method() || e.method == kAnyMethod) return e.handler(req, res);
    }
    if (it->second.size() == 1) res.SetHeader("Allow", it->second.front().method);
    return Bad(res, MethodNotAllowedError("method not allowed"));
  }
  if (fallback_) {
    fallback_(req, res);
    return;
  }
  res.SetStatus(404);
  res.SetBody("404 page not found\n", "text/plain; charset=utf-8");
}

}  // namespace cobbleden::http
