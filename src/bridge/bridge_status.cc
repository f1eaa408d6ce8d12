/*
 * Gathers the companion's state and writes it as JSON. CollectBridgeStatus fills the view from the
 * installed jar and, if that allows, from the plugin's own answer, setting at most one of live and
 * error. WriteJson derives the remaining fields from the view.
 */
#include "bridge/bridge_status.h"

#include "bridge/pairing.h"

namespace cobbleden {

void WriteJson(JsonWriter& w, const BridgeStatusView& s) {
  bool connected = false;
  if (s.live) {
    auto ready = s.live->find("ready");
    // The type is tested before the value is taken, so a "ready" of 1 or "true" gives connected
    // false.
    connected = ready != s.live->end() && ready->is_boolean() && ready->get<bool>();
  }
  const bool out_of_date = s.presence == BridgePresence::kOutOfDate;
  // The calls below follow the sorted key order, so a new field belongs at its alphabetical place.
  w.BeginObject();
  w.Field("connected", connected);
  if (!s.error.empty()) w.Field("error", s.error);
  w.Field("installed", s.presence == BridgePresence::kInstalled);
  if (s.live) w.Key("live").Value(*s.live);
  if (out_of_date) w.Field("notice", kBridgeOutOfDateNotice);
  if (out_of_date) w.Field("outOfDate", true);
  w.Field("required", true);
  w.Field("version", kBridgeVersion);
  w.EndObject();
}

BridgeStatusView CollectBridgeStatus(const std::string& server_dir, std::string_view jar,
                                     bool running, const BridgeClientOptions& options) {
  BridgeStatusView s;
  s.presence = CheckBridgePresence(server_dir, jar);
  // An out-of-date jar is not asked even while the server runs; live and error both stay unset.
  if (s.presence != BridgePresence::kInstalled || !running) return s;
  Result<Json> snapshot = BridgeRequest(server_dir, "GET", "/status", options);
  if (snapshot.ok()) {
    s.live = std::move(snapshot).value();
  } else {
    s.error = snapshot.status().message();
  }
  return s;
}

}  // namespace cobbleden
