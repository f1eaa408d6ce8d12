// First-run setup: either creates a brand-new Paper server in an empty
// folder (mode "new": download, eula.txt, server.properties, ownership
// marker) or adopts an existing server folder (mode "import"), then records
// the result in the configuration.
#ifndef COBBLEDEN_SETUP_FIRST_RUN_H_
#define COBBLEDEN_SETUP_FIRST_RUN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.h"
#include "base/progress.h"
#include "base/status.h"
#include "config/config.h"
#include "config/settings.h"

namespace cobbleden {

// How many Paper versions the setup wizard offers, newest first.
inline constexpr size_t kMaxListedVersions = 30;

// The Paper versions the setup wizard offers (kUpstream when PaperMC
// cannot tell).
Result<std::vector<std::string>> OfferedPaperVersions(const ServiceSettings& settings);

struct SetupRequest {
  std::string mode;  // "new" or "import"
  std::string server_dir;
  std::string server_name;
  std::string subtitle;
  int memory_mb = 0;
  int min_memory_mb = 0;
  int port = 0;
  std::string paper_version;
  bool accept_eula = false;
  std::string jar_file;
};

// Fills a request from its JSON record ("setupRequest").
void ReadSetupRequest(JsonFieldReader& fields, SetupRequest* r);

// What a create or an import put in place.
struct InstalledServer {
  std::string jar_file;
  std::string paper_version;  // "" for an import
  int64_t paper_build = 0;
};

// Mode "new", in an existing folder: refuses a folder that holds a world
// or anything else (kConflict, with a hint) unless `may_finish` and it is
// an unfinished creation of the panel's (IsUnfinishedNewServer), then puts
// the ownership
// marker in, installs the newest stable build of the requested version
// (kUpstream when PaperMC fails; the marker is taken away again), an
// accepted eula.txt and a small server.properties.
Result<InstalledServer> CreateNewServer(const ServiceSettings& settings, const SetupRequest& r,
                                        const std::string& dir, bool may_finish, Progress* progress = nullptr);
// Mode "import": adopts a folder as it is. The jar is the requested one or
// FindServerJar's (kInvalid, with a hint, when there is none); the port is
// taken from the folder's server.properties into r->port when valid; an
// accepted EULA is written.
Result<InstalledServer> ImportServer(SetupRequest* r, const std::string& dir);

// What a successful setup installed, and the configuration it saved.
struct SetupOutcome {
  std::string jar_file;
  std::string paper_version;
  int64_t paper_build = 0;
  Config config;
};

// Checks the request (kInvalid), creates or imports the server (kConflict
// for a folder that is not fit for a new server, kUpstream when PaperMC
// fails, kInternal for local failures) and records it in the configuration.
// `progress` (may be null) follows the steps and the Paper download.
Result<SetupOutcome> RunFirstRunSetup(SetupRequest r, ConfigStore& config, const ServiceSettings& settings,
                                      Progress* progress = nullptr);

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

// True when the folder holds the ownership marker and nothing but the
// files a new server gets ("server.jar", "eula.txt", "server.properties")
// and their temporary names, or only the marker's own temporary file: a
// creation by the panel that was cut off, which a new attempt may finish.
bool IsUnfinishedNewServer(const std::string& dir);

}  // namespace cobbleden

#endif  // COBBLEDEN_SETUP_FIRST_RUN_H_
