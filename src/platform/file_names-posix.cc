#include "platform/file_names.h"

namespace cobbleden::platform {

// Every byte but "/" and NUL may stand in a name.
bool HostAllowsName(std::string_view element) {
  return !element.empty() && element.find('\0') == std::string_view::npos;
}

}  // namespace cobbleden::platform
