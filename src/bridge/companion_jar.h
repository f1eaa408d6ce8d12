// The companion plugin's jar ("Lanternlink.jar"), built from companion/ and
// compiled into the panel. The installation writes these bytes into the
// server's plugins folder, and the presence check compares the installed
// jar with them. Not a browser file: it is never served.
#ifndef COBBLEDEN_BRIDGE_COMPANION_JAR_H_
#define COBBLEDEN_BRIDGE_COMPANION_JAR_H_

#include <string_view>

namespace cobbleden {

// The jar's bytes; the same for the life of the program.
std::string_view CompanionJar();

}  // namespace cobbleden

#endif  // COBBLEDEN_BRIDGE_COMPANION_JAR_H_
