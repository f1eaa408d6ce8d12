/*
 * Turns a decoded request body into one POST to the companion plugin. ReadBridgeActionRequest only
 * extracts the two strings; RunBridgeAction then validates them, builds the path, sends it with
 * the folder's pairing and notes the action after the plugin has accepted it. No state is kept
 * between calls.
 */
#include "bridge/actions.h"

#include "http/client.h"

namespace cobbleden {

Result<BridgeActionRequest> ReadBridgeActionRequest(const Json& body) {
  BridgeActionRequest req;
  JsonFieldReader r(body, "bridgeActionRequest");
  r.Read("action", req.action);
  r.Read("target", req.target);
  TRY(r.status());
  return req;
}

Status CheckBridgeAction(const BridgeActionRequest& request) {
  static constexpr std::string_view kActions[] = {"heal", "kick", "world-day", "world-night",
                                                  "world-clear"};
  bool known = false;
  for (std::string_view a : kActions) known = known || request.action == a;
  // The limit counts bytes, not characters: a world name of 65 two-byte UTF-8 letters is 130 bytes
  // and is refused.
  if (!known || request.target.empty() || request.target.size() > kMaxBridgeTargetBytes) {
    return InvalidError(std::string(kUnsupportedBridgeAction));
  }
  return Status::Ok();
}

std::string BridgeActionPath(const BridgeActionRequest& request) {
  return "/action?action=" + http::UrlEscape(request.action, true) +
         "&target=" + http::UrlEscape(request.target, true);
}

Result<Json> RunBridgeAction(const std::string& server_dir, const BridgeActionRequest& request,
                             const std::function<void(std::string)>& note_task,
                             const BridgeClientOptions& options) {
  TRY(CheckBridgeAction(request));
  Result<Json> answer = BridgeRequest(server_dir, "POST", BridgeActionPath(request), options);
  // CallBridge reports kUpstream or kInternal, and both become kInvalid here. Returning before the
  // note keeps a refused action out of the task history.
  if (!answer.ok()) return answer.status().WithCode(Code::kInvalid);
  if (note_task) note_task("Companion action: " + request.action + " " + request.target);
  return answer;
}

}  // namespace cobbleden
