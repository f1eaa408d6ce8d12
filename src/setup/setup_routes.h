// First-run setup: one request that either creates a brand-new Paper server
// in an empty folder (mode "new": download, eula.txt, server.properties,
// ownership marker) or adopts an existing server folder (mode "import"),
// then records the result in the configuration. Also the list of Paper
// versions the setup wizard offers.
#ifndef COBBLEDEN_SETUP_SETUP_ROUTES_H_
#define COBBLEDEN_SETUP_SETUP_ROUTES_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "panel/routes.h"

namespace cobbleden {


// The Java major version a Minecraft version needs: 0 when unknown (blank),
// 25 for 26.x, 21 for 1.20 and later 1.x, 17 otherwise.
int RequiredJava(std::string_view version);

// The jar to run in an imported folder: the first jar (in name order) whose
// name contains "paper", else "server.jar" in any letter case, else the
// first jar; "" when there is none or the folder cannot be listed.
std::string FindServerJar(const std::string& dir);

// Names (sorted) of the folder's subfolders that hold a "level.dat" file.
std::vector<std::string> ExistingMinecraftWorlds(const std::string& dir);

// True when the folder has no entries or does not exist.
Result<bool> ServerDirIsEmpty(const std::string& dir);

// POST /api/setup and GET /api/paper/versions.
void SetupRoute(App& app, http::Request& req, http::Response& res);
void PaperVersionsRoute(App& app, http::Request& req, http::Response& res);

}  // namespace cobbleden

#endif  // COBBLEDEN_SETUP_SETUP_ROUTES_H_
