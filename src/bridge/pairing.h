// The pairing between the panel and its companion plugin: the loopback port
// the plugin listens on and the token every request to it carries. It lives
// in "bridge.json" in the server panel folder (so backups of the server
// folder keep it), and a copy of both values in the plugin's "config.yml".
//
// The token is a secret: it is written only to those two files (mode 0600)
// and travels only in the request header to the plugin. Nothing here gives
// it a JSON writer, and no error text ever contains it.
#ifndef COBBLEDEN_BRIDGE_PAIRING_H_
#define COBBLEDEN_BRIDGE_PAIRING_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace cobbleden {

// The companion version this panel embeds and expects.
inline constexpr std::string_view kBridgeVersion = "0.1.0";
inline constexpr int kBridgeMinPort = 1024;
inline constexpr int kBridgeMaxPort = 65535;
inline constexpr size_t kBridgeMinTokenBytes = 32;
inline constexpr std::string_view kInvalidBridgePairing = "invalid bridge pairing";

struct BridgePair {
  int port = 0;
  std::string token;
};

// 1024 <= port <= 65535 and a token of at least 32 bytes.
bool BridgePairValid(const BridgePair& pair);

// Files of the companion in a server folder.
std::string BridgePairPath(const std::string& server_dir);    // .cobbleden/bridge.json
std::string BridgeJarPath(const std::string& server_dir);     // plugins/Lanternlink.jar
std::string BridgeDataDir(const std::string& server_dir);     // plugins/Lanternlink
std::string BridgeConfigPath(const std::string& server_dir);  // plugins/Lanternlink/config.yml

// Decodes the content of bridge.json and checks it. A damaged file or an
// invalid pairing gives kInternal "invalid bridge pairing" (the decoder's
// own message is not passed on: it may quote part of the token).
Result<BridgePair> ParseBridgePair(std::string_view text);
// Reads and checks bridge.json of the server folder; a read error is
// returned as it is (a missing file is kNotFound).
Result<BridgePair> ReadBridgePair(const std::string& server_dir);

// The content of bridge.json: {"port":P,"token":"T"}.
std::string EncodeBridgePairFile(const BridgePair& pair);
// The plugin's config.yml: a warning comment, the port and the token.
std::string EncodeBridgeConfigYml(const BridgePair& pair);

// A new token: 32 bytes from the system's cryptographic random source as 64
// lower-case hexadecimal digits.
Result<std::string> NewBridgeToken();

// New ports are chosen at random from this range, which lies below the
// ephemeral ranges of Linux (32768-60999) and Windows (49152-65535): the
// system never hands such a port to some other program's outgoing
// connection, so a port chosen once stays usable.
inline constexpr int kBridgePortRangeLow = 20000;
inline constexpr int kBridgePortRangeHigh = 32767;

struct BridgePortChoice {
  // Whether a listener could take the port now (platform::LoopbackPortFree).
  std::function<bool(int port)> port_free;
  // Random numbers; unset means the cryptographic random source.
  std::function<uint32_t()> random;
  // Ports never chosen (besides the game's usual 25565 and 25575).
  std::vector<int> avoid;
};

// A free port from the range above; kInternal when none of a few hundred
// candidates is free.
Result<int> ChooseBridgePort(const BridgePortChoice& choice);

}  // namespace cobbleden

#endif  // COBBLEDEN_BRIDGE_PAIRING_H_
