// multipart/form-data bodies (the plugin upload) on a loopback connection
// to the panel's HTTP server, read part by part as the upload handler
// reads them. The boundary is fixed; the body is the input.
#include "fuzz_support.h"
#include "http/api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cobbleden;
  static const int port = fuzz::ServeForever([](http::Request& req, http::Response& res) {
    size_t parts = 0, bytes = 0;
    Status form = req.StreamMultipart(
        [&](const http::MultipartPart& part) {
          parts++;
          bytes += part.name.size() + part.filename.size() + part.content_type.size();
          return true;
        },
        [&](std::string_view chunk) {
          bytes += chunk.size();
          return true;
        });
    if (!form.ok()) return http::Bad(res, InvalidError(form.message()));
    http::JsonOutRaw(res, 200, "{\"parts\":" + std::to_string(parts) + "}");
  });
  const std::string_view body = fuzz::Text(data, size);
  std::string request =
      "POST /api/plugins/upload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: multipart/form-data; boundary=cobbleden-fuzz\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  request += body;
  fuzz::Exchange(port, request);
  return 0;
}
