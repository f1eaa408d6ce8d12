/*
 * Creates, stores and checks the port and token that the panel shares with its companion.
 * ChooseBridgePort and NewBridgeToken produce the two values for a new BridgePair, and the two
 * Encode functions turn that pair into the text of the panel's file and the plugin's file. On the
 * way back, ReadBridgePair loads the panel's file and ParseBridgePair decodes it, accepting only
 * what BridgePairValid accepts. The Encode functions do not validate, so a bad pair shows up only
 * when it is read back.
 */
#include "bridge/pairing.h"

#include "base/file_util.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/strings.h"
#include "platform/crypto.h"

namespace cobbleden {

namespace {

// bridge.json is a few dozen bytes; anything much larger is not a pairing.
constexpr uint64_t kMaxPairFileBytes = 64 * 1024;
// Skipped candidates count as tries too, so the search ends even when no port can be used.
constexpr int kPortCandidates = 400;

uint32_t SecureRandom32() {
  unsigned char b[4] = {0, 0, 0, 0};
  if (!platform::RandomBytes(b, sizeof b).ok()) return 0;
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

}  // namespace

bool BridgePairValid(const BridgePair& pair) {
  return pair.port >= kBridgeMinPort && pair.port <= kBridgeMaxPort &&
         pair.token.size() >= kBridgeMinTokenBytes;
}

std::string BridgePairPath(const std::string& server_dir) {
  return JoinPath(JoinPath(server_dir, ".cobbleden"), "bridge.json");
}
std::string BridgeJarPath(const std::string& server_dir) {
  return JoinPath(JoinPath(server_dir, "plugins"), "Lanternlink.jar");
}
std::string BridgeDataDir(const std::string& server_dir) {
  return JoinPath(JoinPath(server_dir, "plugins"), "Lanternlink");
}
std::string BridgeConfigPath(const std::string& server_dir) {
  return JoinPath(BridgeDataDir(server_dir), "config.yml");
}

Result<BridgePair> ParseBridgePair(std::string_view text) {
  Result<Json> doc = ParseJson(text);
  if (!doc.ok()) return InternalError(std::string(kInvalidBridgePairing));
  BridgePair pair;
  JsonFieldReader r(*doc, "bridgePair");
  r.Read("port", pair.port);
  r.Read("token", pair.token);
  if (!r.status().ok() || !BridgePairValid(pair)) {
    return InternalError(std::string(kInvalidBridgePairing));
  }
  return pair;
}

Result<BridgePair> ReadBridgePair(const std::string& server_dir) {
  Result<std::string> text = ReadFileLimited(BridgePairPath(server_dir), kMaxPairFileBytes);
  if (!text.ok()) {
    // Only kInvalid is folded into the pairing error. Other codes pass through, so a caller can
    // tell a missing file from a damaged one.
    if (text.status().code() == Code::kInvalid) return InternalError(std::string(kInvalidBridgePairing));
    return text.status();
  }
  return ParseBridgePair(*text);
}

std::string EncodeBridgePairFile(const BridgePair& pair) {
  JsonWriter w;
  w.BeginObject().Field("port", pair.port).Field("token", pair.token).EndObject();
  return std::move(w).str();
}

std::string EncodeBridgeConfigYml(const BridgePair& pair) {
  // Single-quoted YAML: a quote inside is written twice.
  return "# Local Pro companion. Do not forward this port or share the token.\n"
         "port: " +
         std::to_string(pair.port) + "\ntoken: '" + ReplaceAll(pair.token, "'", "''") + "'\n";
}

Result<std::string> NewBridgeToken() {
  unsigned char bytes[32];
  if (!platform::RandomBytes(bytes, sizeof bytes).ok()) {
    return InternalError("could not read the system's random source");
  }
  // Two digits per byte make 64 characters, twice the minimum BridgePairValid asks for.
  return HexEncode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

Result<int> ChooseBridgePort(const BridgePortChoice& choice) {
  // 32767 - 20000 + 1 = 12768 ports. A random 18333 leaves the remainder 5565 and so gives port
  // 25565, which the next check drops.
  const uint32_t span = uint32_t(kBridgePortRangeHigh - kBridgePortRangeLow + 1);
  for (int i = 0; i < kPortCandidates; i++) {
    uint32_t r = choice.random ? choice.random() : SecureRandom32();
    int port = kBridgePortRangeLow + int(r % span);
    if (port == 25565 || port == 25575) continue;
    bool avoided = false;
    for (int a : choice.avoid) avoided = avoided || a == port;
    if (avoided) continue;
    // The probe comes last, so excluded ports are never probed. port_free must be set, as calling
    // an empty std::function throws; only random may be left unset.
    if (choice.port_free(port)) return port;
  }
  return InternalError("could not find a free port for the companion");
}

}  // namespace cobbleden
