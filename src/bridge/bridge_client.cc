/*
 * Sends one HTTP request to the plugin and sorts the outcome into a decoded JSON object or an
 * error. BridgeRequest looks up the pairing and hands it to CallBridge, which checks transport,
 * size, JSON and HTTP status in that order. A refusal must therefore be a JSON object itself
 * before its "error" value can be reported.
 */
#include "bridge/bridge_client.h"

#include "base/json_writer.h"
#include "base/strings.h"
#include "http/client.h"

namespace cobbleden {

namespace {

// The "error" value of a refusal as the owner reads it.
std::string ErrorValueText(const Json& answer) {
  // A missing key and a JSON null read the same. A string is used without its quotes; other values
  // are written as JSON, so {"error":true} gives "true".
  auto it = answer.find("error");
  if (it == answer.end() || it->is_null()) return "<nil>";
  if (it->is_string()) return it->get<std::string>();
  JsonWriter w;
  w.Value(*it);
  return std::move(w).str();
}

}  // namespace

Result<Json> CallBridge(const BridgePair& pair, std::string_view method,
                        std::string_view path_and_query, const BridgeClientOptions& options) {
  http::ClientRequest req;
  req.method = std::string(method);
  req.url = "http://127.0.0.1:" + std::to_string(pair.port) + std::string(path_and_query);
  req.headers = {{"X-Panel-Token", pair.token}, {"Accept", "application/json"}};
  req.timeout = options.timeout;
  req.max_body = options.max_body;
  req.direct = true;
  Result<http::ClientResponse> res = http::Fetch(req);
  if (!res.ok()) {
    // The loader's failure is a local one; everything else means the
    // plugin did not answer.
    if (res.status().code() == Code::kInternal) return res.status();
    return UpstreamError(std::string(kBridgeOffline));
  }
  // Tested before parsing: a body cut off at the cap would otherwise fail as broken JSON and hide
  // the real cause.
  if (res->truncated) {
    return UpstreamError(StrFormat("companion answer is larger than %llu bytes",
                                   static_cast<unsigned long long>(options.max_body)));
  }
  Result<Json> answer = ParseJson(res->body);
  if (!answer.ok()) return answer.status().WithCode(Code::kUpstream);
  if (!answer->is_object()) {
    return UpstreamError(StrFormat("json: cannot unmarshal %s into value of type map[string]interface {}",
                                   JsonKindName(*answer)));
  }
  if (res->status != 200) return UpstreamError("bridge response: " + ErrorValueText(*answer));
  return answer;
}

Result<Json> BridgeRequest(const std::string& server_dir, std::string_view method,
                           std::string_view path_and_query, const BridgeClientOptions& options) {
  ASSIGN_OR_RETURN(BridgePair pair, ReadBridgePair(server_dir));
  return CallBridge(pair, method, path_and_query, options);
}

}  // namespace cobbleden
