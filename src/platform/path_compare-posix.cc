#include "platform/path_compare.h"

namespace cobbleden::platform {

// The Linux file systems the panel runs on tell names apart by case.
bool PathWithin(std::string_view base, std::string_view path) {
  if (base == "/") return !path.empty() && path.front() == '/';
  if (path.size() < base.size() || path.substr(0, base.size()) != base) return false;
  return path.size() == base.size() || path[base.size()] == '/';
}

}  // namespace cobbleden::platform
