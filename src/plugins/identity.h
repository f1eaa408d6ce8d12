// Which server software the server folder holds and which exact Minecraft
// version it runs, from the configuration, the files only a Paper server
// writes, and the server's own latest log.
#ifndef COBBLEDEN_PLUGINS_IDENTITY_H_
#define COBBLEDEN_PLUGINS_IDENTITY_H_

#include <string>

#include "config/config.h"

namespace cobbleden {

struct ServerIdentity {
  std::string software;  // lower case ("paper"), or "" when unknown
  std::string version;   // "1.21.1", or "" when unknown
};

// Reads files in the server folder; never writes, takes no lock, never
// fails: whatever cannot be read leaves its part empty. A configured version
// is kept as it is (the log is then not read).
ServerIdentity DetectServerIdentity(const Config& config);

}  // namespace cobbleden

#endif  // COBBLEDEN_PLUGINS_IDENTITY_H_
