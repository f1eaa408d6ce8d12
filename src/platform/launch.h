// Handing things to the desktop: opening a web address in the user's
// browser and a folder in the file browser. Both start the host's handler
// without waiting for it.
#ifndef COBBLEDEN_PLATFORM_LAUNCH_H_
#define COBBLEDEN_PLATFORM_LAUNCH_H_

#include <string>
#include <vector>

#include "base/status.h"

namespace cobbleden::platform {

// Starts program (looked up on the search path) with args, detached: no
// inherited descriptors beyond /dev/null for the standard streams, and the
// child is reaped in the background. Gives the error of starting it.
Status StartDetached(const std::string& program, const std::vector<std::string>& args);

// Opens a URL with the desktop's handler (xdg-open on Linux).
Status OpenUrl(const std::string& url);
// Opens a folder in the desktop's file browser (xdg-open on Linux).
Status OpenFolder(const std::string& path);

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_LAUNCH_H_
