// Which names the host's file systems can hold, for names that come from
// outside (archive entries): a name the host would take for something else
// (a device, or a different name) must be refused, never written.
#ifndef COBBLEDEN_PLATFORM_FILE_NAMES_H_
#define COBBLEDEN_PLATFORM_FILE_NAMES_H_

#include <string_view>

namespace cobbleden::platform {

// True when one path element (no separators) names an ordinary file or
// folder on this host. Windows refuses device names (CON, NUL, COM1, LPT1,
// ..., also with an extension), names that end in a dot or a space (which
// Windows would silently trim), and the characters < > : " | ? * and
// control characters.
bool HostAllowsName(std::string_view element);

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_FILE_NAMES_H_
