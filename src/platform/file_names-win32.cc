/*
 * Lets "." and ".." through, which IsPortableName refuses for their final dot.
 */
#include "platform/file_names.h"

namespace cobbleden::platform {

bool HostAllowsName(std::string_view element) {
  return element == "." || element == ".." || IsPortableName(element);
}

}  // namespace cobbleden::platform
