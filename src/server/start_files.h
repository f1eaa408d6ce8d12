// The files a start needs in the server folder: the server jar and an
// "eula.txt" that accepts the Minecraft EULA. The start checks them before
// it launches anything, and the status answer reports them so the page can
// say why Start is off before the owner presses it.
#ifndef COBBLEDEN_SERVER_START_FILES_H_
#define COBBLEDEN_SERVER_START_FILES_H_

#include <string>

#include "base/status.h"
#include "config/config.h"

namespace cobbleden {

// The jar a start runs: `jar_file` when it is absolute, else inside
// `server_dir`.
std::string ServerJarPath(const std::string& server_dir, const std::string& jar_file);

// OK when `jar` is a file of at least 1024 bytes; otherwise kConflict with
// "server JAR not found: <jar>" or "server JAR looks empty or invalid:
// <jar>".
[[nodiscard]] Status CheckServerJar(const std::string& jar);

// True when "eula.txt" in `server_dir` can be read and contains "eula=true"
// anywhere, in any case.
bool EulaAccepted(const std::string& server_dir);

}  // namespace cobbleden

#endif  // COBBLEDEN_SERVER_START_FILES_H_
