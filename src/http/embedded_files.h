// The browser files compiled into the executable (generated at build time
// from src/web by cmake/embed_files.cmake).
#ifndef COBBLEDEN_HTTP_EMBEDDED_FILES_H_
#define COBBLEDEN_HTTP_EMBEDDED_FILES_H_

#include <cstddef>
#include <string_view>

namespace cobbleden::web {

struct EmbeddedFile {
  std::string_view name;    // path relative to the web folder, "/"-separated
  std::string_view data;    // the plain bytes
  std::string_view brotli;  // Brotli at the highest quality; empty when not smaller
  std::string_view gzip;    // gzip -9; empty when not smaller
  std::string_view tag;     // hex digest of the plain bytes, for entity tags
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const size_t kEmbeddedFileCount;

}  // namespace cobbleden::web

#endif  // COBBLEDEN_HTTP_EMBEDDED_FILES_H_
