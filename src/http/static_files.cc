#include "http/static_files.h"

#include <string>

#include "base/file_util.h"
#include "base/strings.h"
#include "http/embedded_files.h"

namespace cobbleden::http {

namespace {

std::string ContentTypeFor(std::string_view name) {
  std::string lower = ToLower(name);
  if (EndsWith(lower, ".html")) return "text/html; charset=utf-8";
  if (EndsWith(lower, ".css")) return "text/css; charset=utf-8";
  if (EndsWith(lower, ".js")) return "text/javascript; charset=utf-8";
  if (EndsWith(lower, ".json")) return "application/json";
  if (EndsWith(lower, ".svg")) return "image/svg+xml";
  if (EndsWith(lower, ".png")) return "image/png";
  if (EndsWith(lower, ".ico")) return "image/x-icon";
  if (EndsWith(lower, ".woff2")) return "font/woff2";
  return "application/octet-stream";
}

void NotFound(Response& res) {
  res.SetStatus(404);
  res.SetBody("404 page not found\n", "text/plain; charset=utf-8");
}

}  // namespace

std::optional<std::string_view> FindEmbeddedFile(std::string_view name) {
  for (size_t i = 0; i < web::kEmbeddedFileCount; i++) {
    if (web::kEmbeddedFiles[i].name == name) return web::kEmbeddedFiles[i].data;
  }
  return std::nullopt;
}

void ServeEmbeddedFiles(Request& req, Response& res) {
  std::string path = CleanPath(req.path());
  if (path == "/index.html") {
    res.SetStatus(301);
    res.SetHeader("Location", "./");
    res.SetBody("", "text/html; charset=utf-8");
    return;
  }
  // A path that cleaning changed (or a folder path with a trailing slash)
  // names no file.
  if (req.path() != path) return NotFound(res);
  std::string name = path == "/" ? "index.html" : path.substr(1);
  std::optional<std::string_view> data = FindEmbeddedFile(name);
  if (!data) return NotFound(res);
  res.SetStatus(200);
  res.SetBody(std::string(*data), ContentTypeFor(name));
}

}  // namespace cobbleden::http
