// Whole HTTP requests, as bytes on a loopback connection to the panel's
// HTTP server, through the security filter to a handler that uses every
// part of the request our layer hands over.
#include "fuzz_support.h"
#include "http/api.h"
#include "http/security.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cobbleden;
  static const int port = fuzz::ServeForever(http::WithSecurityFilter([](http::Request& req, http::Response& res) {
    std::string seen = req.method() + " " + req.path() + "?" + req.raw_query() + " " + req.Header("Content-Type");
    for (const auto& [k, v] : http::ParseQuery(req.raw_query())) seen += k + "=" + v;
    http::HostAllowed(req.Header("Host"));
    if (req.HasHeader("Content-Type") && req.Header("Content-Type").find("json") != std::string::npos) {
      Result<Json> body = http::DecodeJson(req);
      if (!body.ok()) return http::Bad(res, body.status());
    } else {
      std::string body;
      req.ReadBody(1 << 20, &body).IgnoreError();
    }
    http::JsonOutRaw(res, 200, "{\"ok\":true}");
  }));
  fuzz::Exchange(port, fuzz::Text(data, size));
  return 0;
}
