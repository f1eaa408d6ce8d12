// Serves the embedded browser files: "/" answers index.html, "/index.html"
// redirects to "/", any other path answers the file of that name with a
// content type from its extension, and a missing file answers 404
// "404 page not found". Nothing is read from disk.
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

}  // namespace cobbleden::http

#endif  // COBBLEDEN_HTTP_STATIC_FILES_H_
