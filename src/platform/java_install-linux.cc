#include "platform/java_install.h"

#include "base/strings.h"

namespace cobbleden::platform {

// Installing system packages needs the administrator, which the panel is
// not (and must not be), so the owner is told which package to install.
Result<std::string> InstallJava(int major) {
  return Status::Error(
      Code::kNotSupported, "automatic Java installation is not available on Linux",
      StrFormat("Install Java %d with your distribution's package manager (on Debian or Ubuntu: "
                "sudo apt install openjdk-%d-jre-headless), then restart the panel.",
                major, major));
}

}  // namespace cobbleden::platform
