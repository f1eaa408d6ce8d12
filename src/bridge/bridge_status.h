// The companion's status as the owner sees it: installed or not (or out of
// date), and, while the game server runs, whether the plugin answers and
// its latest snapshot of players, worlds and plugins.
#ifndef COBBLEDEN_BRIDGE_BRIDGE_STATUS_H_
#define COBBLEDEN_BRIDGE_BRIDGE_STATUS_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "bridge/bridge_client.h"
#include "bridge/presence.h"

namespace cobbleden {

struct BridgeStatusView {
  BridgePresence presence = BridgePresence::kNotInstalled;
  std::string error;         // why the plugin could not be asked; left out when empty
  std::optional<Json> live;  // the plugin's snapshot; left out when absent
};

// {"connected", "error"?, "installed", "live"?, "notice"?, "outOfDate"?,
//  "required": true, "version"}, keys sorted. "connected" is true exactly
// when the snapshot's "ready" is the boolean true; the snapshot is written
// again with sorted keys and the panel's number format. "notice" and
// "outOfDate" appear only when the installed jar is out of date.
void WriteJson(JsonWriter& w, const BridgeStatusView& s);

// Reads the presence and, when installed and `running`, asks the plugin
// for "/status". The caller holds the operation lock.
BridgeStatusView CollectBridgeStatus(const std::string& server_dir, std::string_view jar,
                                     bool running, const BridgeClientOptions& options = {});

}  // namespace cobbleden

#endif  // COBBLEDEN_BRIDGE_BRIDGE_STATUS_H_
