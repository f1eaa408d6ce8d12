// Serves the embedded browser files: "/" answers index.html, "/index.html"
// redirects to "/", any other path answers the file of that name with a
// content type from its extension, and a missing file answers 404
// "404 page not found". Nothing is read from disk and nothing is compressed
// while answering: each file carries Brotli and gzip forms made at build
// time, and the answer takes the form the request's Accept-Encoding names
// (Brotli, then gzip, else the plain bytes), with "Vary: Accept-Encoding"
// and an entity tag per form; a matching If-None-Match answers 304.
#ifndef COBBLEDEN_HTTP_STATIC_FILES_H_
#define COBBLEDEN_HTTP_STATIC_FILES_H_

#include <optional>
#include <string_view>

#include "http/request.h"
#include "http/response.h"

namespace cobbleden::http {

void ServeEmbeddedFiles(Request& req, Response& res);

// The embedded file of that name ("index.html", "app.js"), if any.
std::optional<std::string_view> FindEmbeddedFile(std::string_view name);

// The content codings an Accept-Encoding value allows. A coding is allowed
// when named with a q-value above 0, or when not named and "*" is allowed;
// a missing or empty header allows none (the plain bytes are always sent
// when nothing else is allowed).
struct AcceptedCodings {
  bool brotli = false;
  bool gzip = false;
};
AcceptedCodings ParseAcceptEncoding(std::string_view header);

// Whether an If-None-Match value ("*" or a list of entity tags, weak ones
// compared by their opaque part) matches `etag`.
bool EntityTagMatches(std::string_view if_none_match, std::string_view etag);

}  // namespace cobbleden::http

#endif  // COBBLEDEN_HTTP_STATIC_FILES_H_
