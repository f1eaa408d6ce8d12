// Requests to the companion plugin. The plugin serves plain HTTP on
// 127.0.0.1 at the paired port and wants the pairing token in the
// "X-Panel-Token" header of every request; it answers JSON objects.
//
// Each request uses a connection of its own, goes straight to the loopback
// address (never through a proxy the environment names), is bounded by a
// whole-request time-out and a cap on the answer's size, and never puts the
// token into an error text.
#ifndef COBBLEDEN_BRIDGE_BRIDGE_CLIENT_H_
#define COBBLEDEN_BRIDGE_BRIDGE_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_reader.h"
#include "base/status.h"
#include "bridge/pairing.h"

namespace cobbleden {

inline constexpr std::string_view kBridgeOffline =
    "companion is offline; start Minecraft and check the console";

struct BridgeClientOptions {
  std::chrono::milliseconds timeout{6000};
  uint64_t max_body = 8ull << 20;  // 8 MiB
};

// One request (method "GET" or "POST", with no body) to the plugin of
// `pair`. path_and_query starts with "/". Gives the decoded answer object
// when the plugin answers 200. Errors, all kUpstream:
//   - no answer (refused, reset, time-out): kBridgeOffline;
//   - an answer over the cap: "companion answer is larger than N bytes";
//   - a body that is not one JSON object: the decoder's message;
//   - any status but 200: "bridge response: " + the answer's "error" value
//     as text ("<nil>" when absent).
Result<Json> CallBridge(const BridgePair& pair, std::string_view method,
                        std::string_view path_and_query, const BridgeClientOptions& options = {});

// CallBridge with the pairing of server_dir; a pairing error is returned
// unchanged.
Result<Json> BridgeRequest(const std::string& server_dir, std::string_view method,
                           std::string_view path_and_query, const BridgeClientOptions& options = {});

}  // namespace cobbleden

#endif  // COBBLEDEN_BRIDGE_BRIDGE_CLIENT_H_
