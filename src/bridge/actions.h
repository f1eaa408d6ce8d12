// The five player and world actions the companion runs on the game
// server's main thread.
#ifndef COBBLEDEN_BRIDGE_ACTIONS_H_
#define COBBLEDEN_BRIDGE_ACTIONS_H_

#include <functional>
#include <string>
#include <string_view>

#include "base/json_reader.h"
#include "base/status.h"
#include "bridge/bridge_client.h"

namespace cobbleden {

inline constexpr std::string_view kUnsupportedBridgeAction = "unsupported companion action";
inline constexpr size_t kMaxBridgeTargetBytes = 128;

struct BridgeActionRequest {
  std::string action;  // "heal", "kick", "world-day", "world-night", "world-clear"
  std::string target;  // a player's UUID, or a loaded world's name
};

// Fills the request from a decoded body (absent keys stay empty); a value
// of the wrong type is kInvalid with the decoder's message.
Result<BridgeActionRequest> ReadBridgeActionRequest(const Json& body);

// kInvalid kUnsupportedBridgeAction unless the action is one of the five
// and the target is 1 to 128 bytes long.
Status CheckBridgeAction(const BridgeActionRequest& request);

// "/action?action=A&target=T", both values form-encoded (a space as "+").
std::string BridgeActionPath(const BridgeActionRequest& request);

// Checks the action, sends it to the plugin of server_dir and on success
// notes "Companion action: <action> <target>" through note_task. Every
// error is kInvalid (the owner asked for something the plugin could not
// do, or the plugin cannot be reached): the check's, the pairing's, or the
// request's with its text unchanged ("bridge response: Player offline").
// The caller holds the operation lock.
Result<Json> RunBridgeAction(const std::string& server_dir, const BridgeActionRequest& request,
                             const std::function<void(std::string)>& note_task,
                             const BridgeClientOptions& options = {});

}  // namespace cobbleden

#endif  // COBBLEDEN_BRIDGE_ACTIONS_H_
