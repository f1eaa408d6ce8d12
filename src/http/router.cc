#include "http/router.h"

namespace cobbleden::http {

void Router::Handle(const std::string& path, Handler handler) {
  if (!routes_.count(path)) order_.push_back(path);
  routes_[path] = std::move(handler);
}

void Router::Serve(Request& req, Response& res) const {
  auto it = routes_.find(req.path());
  if (it != routes_.end()) {
    it->second(req, res);
    return;
  }
  if (fallback_) {
    fallback_(req, res);
    return;
  }
  res.SetStatus(404);
  res.SetBody("404 page not found\n", "text/plain; charset=utf-8");
}

}  // namespace cobbleden::http
