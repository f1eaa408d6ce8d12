/*
 * Headers live in a list searched in order without regard to letter case, and both body setters
 * pass the content type through it, so the later call decides the type.
 */
#include "http/response.h"

#include "base/strings.h"

namespace cobbleden::http {

void Response::SetHeader(std::string_view name, std::string value) {
  for (auto& [k, v] : headers_) {
    if (EqualsIgnoreCase(k, name)) {
      // The entry keeps its position and the spelling of its first name.
      v = std::move(value);
      return;
    }
  }
  headers_.emplace_back(std::string(name), std::move(value));
}

std::string Response::Header(std::string_view name) const {
  for (const auto& [k, v] : headers_) {
    if (EqualsIgnoreCase(k, name)) return v;
  }
  return "";
}

void Response::SetBody(std::string body, std::string content_type) {
  body_ = std::move(body);
  SetHeader("Content-Type", std::move(content_type));
}

void Response::SetStream(std::string content_type, StreamFn fn) {
  SetHeader("Content-Type", std::move(content_type));
  stream_ = std::move(fn);
}

}  // namespace cobbleden::http
