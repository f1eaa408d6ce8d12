// Installing the companion plugin into a Paper server and pairing it with
// the panel: the pairing file, the plugin's configuration and the jar, with
// the game server stopped for the change and started again afterwards.
#ifndef COBBLEDEN_BRIDGE_INSTALL_H_
#define COBBLEDEN_BRIDGE_INSTALL_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/status.h"
#include "plugins/identity.h"

namespace cobbleden {

inline constexpr std::string_view kBridgeConfirmRequired =
    "confirm required companion installation and any restart";
inline constexpr std::string_view kBridgeNeedsPaper = "the Pro companion requires a Paper server";
inline constexpr std::string_view kBridgeNeedsSetup = "finish server setup before installing Pro";
inline constexpr std::string_view kBridgeNeedsPaper120 = "the companion requires Paper 1.20 or newer";
inline constexpr std::string_view kBridgeStillStopping = "server still stopping; retry after shutdown";
inline constexpr std::string_view kBridgeInstallAnnouncement =
    "say [Panel] Installing the Pro companion. Server restarting.";
inline constexpr std::string_view kBridgeInstalledTask =
    "Required Pro companion installed and paired locally";
inline constexpr std::string_view kBridgeRestartFailedTask =
    "Restart after companion installation failed: ";

// OK only for a decoded body {"confirm": true}; otherwise kInvalid
// kBridgeConfirmRequired.
Status CheckBridgeInstallConfirm(const Result<Json>& body);

// False only for versions "1.N..." with N below 20 (a part that is not a
// number counts as 0). An empty or one-part version passes.
bool BridgeSupportsVersion(std::string_view minecraft_version);

// The preconditions, in order: a Paper server, an existing server folder,
// Minecraft 1.20 or newer. Each failure is kInvalid with its text.
Status CheckBridgeInstallTarget(const std::string& server_dir, const ServerIdentity& identity);

// What the file steps need from the host.
struct BridgeInstallHost {
  // Whether a listener could take a loopback port now
  // (platform::LoopbackPortFree).
  std::function<bool(int port)> port_free;
  // Keeps a copy of a plugin jar before it is replaced (PreservePlugin).
  std::function<Status(const std::string& server_dir, const std::string& path,
                       std::string_view action)>
      preserve_plugin;
  // One task-history line.
  std::function<void(std::string)> note_task;
  // Ports a new pairing never uses (the game's port, the panel's).
  std::vector<int> avoid_ports;
  // Unset: the cryptographic random source.
  std::function<Result<std::string>()> new_token;
  std::function<uint32_t()> random;
};

struct BridgeInstallReport {
  int port = 0;
  bool new_pairing = false;  // there was no valid pairing before
  int moved_from = 0;        // the paired port was taken by another program
};

// Writes the pairing and the plugin files (the jar last, so the companion
// counts as installed only once everything else is in place). A valid
// existing pairing is kept, except that a paired port another program now
// holds is replaced by a new one (the token stays). The game server must
// be stopped, so that the test of the paired port is meaningful. File
// errors are kInternal with the file error's text; steps already done stay
// done.
Result<BridgeInstallReport> InstallBridgeFiles(const std::string& server_dir, std::string_view jar,
                                               const BridgeInstallHost& host);

// The game server as the install sees it.
struct BridgeServerControl {
  std::function<bool()> running;
  std::function<Status(const std::string& command)> command;
  std::function<Status()> stop;
  std::function<Status()> start;
};

struct BridgeInstallOutcome {
  bool restarted = false;     // the server ran before and was started again
  std::string restart_error;  // it ran before and could not be started again
};

// {"ok":true,"restarted":b} with "restartError" when the restart failed.
void WriteJson(JsonWriter& w, const BridgeInstallOutcome& o);

// The whole install. Checks the target; when the server runs, announces the
// install in the game, stops it (a failed stop is kInternal, a server still
// running afterwards kConflict kBridgeStillStopping), installs the files
// and starts the server again before returning, on success and on failure
// alike. A failed restart is noted in the task history and reported: in
// the outcome after a successful install, as the error's hint after a
// failed one. The caller holds the operation lock throughout.
Result<BridgeInstallOutcome> InstallBridge(const std::string& server_dir,
                                           const ServerIdentity& identity, std::string_view jar,
                                           const BridgeServerControl& server,
                                           const BridgeInstallHost& host);

}  // namespace cobbleden

#endif  // COBBLEDEN_BRIDGE_INSTALL_H_
