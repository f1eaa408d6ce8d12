// A server folder the fake Paper server runs in, as the tests prepare it:
// the in-process tests through PrepareServerFolder (game_server.h), the
// browser tests through `standins prepare-server`.
#ifndef COBBLEDEN_TESTS_SUPPORT_SERVER_FOLDER_H_
#define COBBLEDEN_TESTS_SUPPORT_SERVER_FOLDER_H_

#include <map>
#include <string>

#include "base/status.h"

namespace cobbleden::testing {

// The Minecraft version the sample data of the stand-ins is made for.
inline constexpr char kSampleMinecraftVersion[] = "1.21.4";

struct ServerFolder {
  // Lines of fake-paper.properties: the fake server's switches.
  std::map<std::string, std::string> switches;
  // server.properties with this game port, when not 0.
  int game_port = 0;
  // Copied in as server.jar, when set.
  std::string jar;
  // When set, the traces by which the panel recognises a Paper server of
  // this Minecraft version (Paper's global config and a latest.log).
  std::string minecraft_version;
};

// Creates dir when needed and writes an accepted eula.txt and the parts
// above into it.
[[nodiscard]] Status WriteServerFolder(const std::string& dir, const ServerFolder& folder);

}  // namespace cobbleden::testing

#endif  // COBBLEDEN_TESTS_SUPPORT_SERVER_FOLDER_H_
