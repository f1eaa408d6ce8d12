// The browser files compiled into the executable (generated at build time
// from src/web).
#ifndef COBBLEDEN_HTTP_EMBEDDED_FILES_H_
#define COBBLEDEN_HTTP_EMBEDDED_FILES_H_

#include <cstddef>
#include <string_view>

namespace cobbleden::web {

struct EmbeddedFile {
  std::string_view name;  // path relative to the web folder, "/"-separated
  std::string_view data;
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const size_t kEmbeddedFileCount;

}  // namespace cobbleden::web

#endif  // COBBLEDEN_HTTP_EMBEDDED_FILES_H_
