/*
 * Passes argv through unchanged and leaves the console as it is.
 */
#include "platform/console.h"

namespace cobbleden::platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void PrepareConsole() {}

}  // namespace cobbleden::platform
