// Installing a Java runtime for the owner, through the host's package
// manager where the panel can drive one.
#ifndef COBBLEDEN_PLATFORM_JAVA_INSTALL_H_
#define COBBLEDEN_PLATFORM_JAVA_INSTALL_H_

#include <string>

#include "base/status.h"

namespace cobbleden::platform {

// Installs Java `major` (21 or 25) and gives the installer's output. Where
// the panel cannot install Java itself the error is kNotSupported, with a
// hint that tells the owner how to do it.
Result<std::string> InstallJava(int major);

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_JAVA_INSTALL_H_
