/*
 * Answers requests from a table of files compiled into the program, choosing for each client a
 * stored Brotli, gzip or plain form. ServeEmbeddedFiles turns the path into a table name, looks it
 * up, settles the coding from Accept-Encoding, and builds an entity tag for that form before
 * deciding between 304 and 200. Nothing is compressed here: a coding is used only when the table
 * holds non-empty bytes for it. The functions keep no state between calls.
 */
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

// Exact, case-sensitive match by linear scan; the result points into the table itself, or is null
// when no name matches.
const web::EmbeddedFile* Find(std::string_view name) {
  for (size_t i = 0; i < web::kEmbeddedFileCount; i++) {
    if (web::kEmbeddedFiles[i].name == name) return &web::kEmbeddedFiles[i];
  }
  return nullptr;
}

// The q-value of one Accept-Encoding element's parameters ("q=0.5"); 1 when
// absent, and 0 (not acceptable) when malformed.
double QValue(const std::vector<std::string>& params) {
  // Element 0 is the coding's own name, so parameters start at 1.
  for (size_t i = 1; i < params.size(); i++) {
    std::string_view p = TrimView(params[i]);
    if (p.size() < 2 || (p[0] != 'q' && p[0] != 'Q') || p[1] != '=') continue;
    std::optional<double> q = ParseDouble(TrimView(p.substr(2)));
    return q && *q > 0 && *q <= 1 ? *q : 0;
  }
  return 1;
}

}  // namespace

std::optional<std::string_view> FindEmbeddedFile(std::string_view name) {
  const web::EmbeddedFile* f = Find(name);
  if (!f) return std::nullopt;
  return f->data;
}

// Q-values only allow or forbid a coding; they do not rank them. A coding named outright overrides
// "*" wherever it stands: "gzip;q=0, *" gives brotli true and gzip false.
AcceptedCodings ParseAcceptEncoding(std::string_view header) {
  // -1: not named; otherwise whether the q-value is above 0.
  int br = -1, gzip = -1, any = -1;
  for (const std::string& element : Split(header, ",")) {
    const std::vector<std::string> params = Split(element, ";");
    const std::string coding = ToLower(TrimView(params[0]));
    const int allowed = QValue(params) > 0 ? 1 : 0;
    if (coding == "br") {
      br = allowed;
    } else if (coding == "gzip" || coding == "x-gzip") {
      gzip = allowed;
    } else if (coding == "*") {
      any = allowed;
    }
  }
  AcceptedCodings accepted;
  accepted.brotli = br == 1 || (br == -1 && any == 1);
  accepted.gzip = gzip == 1 || (gzip == -1 && any == 1);
  return accepted;
}

// Weak comparison: a "W/" prefix is dropped from both sides, so W/"abc" matches "abc".
bool EntityTagMatches(std::string_view if_none_match, std::string_view etag) {
  if (TrimView(if_none_match) == "*") return true;
  auto opaque = [](std::string_view tag) {
    tag = TrimView(tag);
    if (StartsWith(tag, "W/")) tag.remove_prefix(2);
    return tag;
  };
  for (const std::string& candidate : Split(if_none_match, ",")) {
    if (opaque(candidate) == opaque(etag)) return true;
  }
  return false;
}

void ServeEmbeddedFiles(Request& req, Response& res) {
  std::string path = CleanPath(req.path());
  if (path == "/index.html") {
    res.SetStatus(301);
    // Relative, so the redirect stays right when a proxy serves the panel under a path prefix.
    res.SetHeader("Location", "./");
    res.SetBody("", "text/html; charset=utf-8");
    return;
  }
  // A path that cleaning changed (or a folder path with a trailing slash)
  // names no file.
  if (req.path() != path) return NotFound(res);
  std::string name = path == "/" ? "index.html" : path.substr(1);
  const web::EmbeddedFile* file = Find(name);
  if (!file) return NotFound(res);

  const AcceptedCodings accepted = ParseAcceptEncoding(req.Header("Accept-Encoding"));
  std::string_view body = file->data;
  std::string coding;
  // The quote stays open so that the coding suffix lands inside it: tag abc sent as Brotli becomes
  // "abc-br".
  std::string etag = "\"" + std::string(file->tag);
  if (accepted.brotli && !file->brotli.empty()) {
    body = file->brotli;
    coding = "br";
    etag += "-br";
  } else if (accepted.gzip && !file->gzip.empty()) {
    body = file->gzip;
    coding = "gzip";
    etag += "-gzip";
  }
  etag += "\"";

  // Set before the 304 branch, so both answers carry Vary and ETag.
  res.SetHeader("Vary", "Accept-Encoding");
  res.SetHeader("ETag", etag);
  const std::string content_type = ContentTypeFor(name);
  // The tag includes the coding, so a cached gzip copy is not confirmed to a client that would now
  // get Brotli.
  if (req.HasHeader("If-None-Match") && EntityTagMatches(req.Header("If-None-Match"), etag)) {
    res.SetStatus(304);
    res.SetBody("", content_type);
    return;
  }
  if (!coding.empty()) res.SetHeader("Content-Encoding", coding);
  res.SetStatus(200);
  res.SetBody(std::string(body), content_type);
}

}  // namespace cobbleden::http
