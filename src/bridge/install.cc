/*
 * Installs the companion's files and pairs them with the panel. InstallBridge checks the target,
 * stops a running server, calls InstallBridgeFiles and then starts the server again whatever the
 * files' result. InstallBridgeFiles settles port and token in ChoosePairing before
 * WriteBridgeFiles writes anything, so the plugin's configuration and the panel's pairing file
 * carry the same pair. Ports, plugin copies, task notes and server control come in as callbacks.
 */
#include "bridge/install.h"

#include "base/file_util.h"
#include "base/strings.h"
#include "bridge/pairing.h"
#include "platform/loopback_port.h"
#include "plugins/installed.h"

namespace cobbleden {

namespace {

// A token kept from an earlier pairing goes into a quoted YAML line; one
// that could break that line out of its quotes is replaced.
bool TokenFitsConfig(std::string_view token) {
  for (unsigned char c : token) {
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

// What ChoosePairing decided. fresh means that port and token are both new; moved_from holds the
// former port when only the port was replaced, and is 0 otherwise. The two are never set together.
struct PairingChoice {
  BridgePair pair;
  bool fresh = false;
  int moved_from = 0;
};

Result<PairingChoice> ChoosePairing(const std::string& server_dir, const BridgeInstallHost& host) {
  BridgePortChoice ports;
  // The default is filled in here because port_free is called directly below, and calling an empty
  // std::function throws.
  ports.port_free = host.port_free ? host.port_free : platform::LoopbackPortFree;
  ports.random = host.random;
  ports.avoid = host.avoid_ports;

  PairingChoice c;
  Result<BridgePair> existing = ReadBridgePair(server_dir);
  // A pairing that cannot be read is no error here: like a token that fails the check, it leads to
  // a fresh pairing below.
  if (existing.ok() && TokenFitsConfig(existing->token)) {
    c.pair = *existing;
    // The server is stopped, so nothing of ours holds the port: a failed
    // test means another program took it since the pairing was made.
    if (!ports.port_free(c.pair.port)) {
      // Saved first, since the next line overwrites the port and the task note needs both numbers.
      c.moved_from = c.pair.port;
      ASSIGN_OR_RETURN(c.pair.port, ChooseBridgePort(ports));
    }
    return c;
  }
  c.fresh = true;
  Result<std::string> token = host.new_token ? host.new_token() : NewBridgeToken();
  if (!token.ok()) return token.status().WithCode(Code::kInternal);
  c.pair.token = std::move(token).value();
  ASSIGN_OR_RETURN(c.pair.port, ChooseBridgePort(ports));
  return c;
}

Status WriteBridgeFiles(const std::string& server_dir, std::string_view jar, const BridgePair& pair,
                        const BridgeInstallHost& host) {
  const std::string jar_path = BridgeJarPath(server_dir);
  TRY(MakeDirs(JoinPath(server_dir, "plugins"), 0755));
  // The old jar is preserved before any file is replaced. If the copy fails, the function returns
  // with the configuration and the pairing still as they were.
  ASSIGN_OR_RETURN(FileInfo jar_info, StatPath(jar_path));
  if (jar_info.exists) {
    TRY(host.preserve_plugin ? host.preserve_plugin(server_dir, jar_path, "bridge-upgrade")
                             : PreservePlugin(server_dir, jar_path, "bridge-upgrade"));
  }
  TRY(MakeDirs(BridgeDataDir(server_dir), 0700));

  const std::string config = BridgeConfigPath(server_dir);
  ASSIGN_OR_RETURN(FileInfo config_info, StatPath(config));
  if (config_info.exists) {
    ASSIGN_OR_RETURN(std::string before, ReadFile(config));
    // One earlier configuration is kept: each install overwrites this copy with what it found, so
    // after a second install it holds the text the first one wrote. It can contain a token, hence
    // mode 0600.
    TRY(WriteFileDurably(config + ".before-panel", before, 0600));
  }
  TRY(WriteFileDurably(config, EncodeBridgeConfigYml(pair), 0600));

  TRY(MakeDirs(JoinPath(server_dir, ".cobbleden"), 0700));
  TRY(WriteFileDurably(BridgePairPath(server_dir), EncodeBridgePairFile(pair), 0600));

  return WriteFileDurably(jar_path, jar, 0644, ".panel-install");
}

}  // namespace

Status CheckBridgeInstallConfirm(const Result<Json>& body) {
  // A body that did not parse, one that is not an object and {"confirm":"true"} all fall through
  // to the same message; the parser's own error is dropped.
  if (body.ok() && body->is_object()) {
    auto it = body->find("confirm");
    if (it != body->end() && it->is_boolean() && it->get<bool>()) return Status::Ok();
  }
  return InvalidError(std::string(kBridgeConfirmRequired));
}

bool BridgeSupportsVersion(std::string_view minecraft_version) {
  // "1.19.4" splits into 1, 19 and 4, and 19 is below 20, so it is refused; "1.x" has no number
  // there, counts as 0 and is refused too. "2.0" passes on its first part alone.
  std::vector<std::string> parts = Split(minecraft_version, ".");
  if (parts.size() < 2 || parts[0] != "1") return true;
  std::optional<int64_t> minor = ParseInt(parts[1]);
  return minor.value_or(0) >= 20;
}

Status CheckBridgeInstallTarget(const std::string& server_dir, const ServerIdentity& identity) {
  if (identity.software != "paper") return InvalidError(std::string(kBridgeNeedsPaper));
  // An empty path is not looked up on disk; the default FileInfo leads to the same refusal as a
  // missing folder or a plain file.
  Result<FileInfo> dir = server_dir.empty() ? Result<FileInfo>(FileInfo{}) : StatPath(server_dir);
  if (!dir.ok() || !dir->exists || !dir->is_dir) return InvalidError(std::string(kBridgeNeedsSetup));
  if (!BridgeSupportsVersion(identity.version)) return InvalidError(std::string(kBridgeNeedsPaper120));
  return Status::Ok();
}

Result<BridgeInstallReport> InstallBridgeFiles(const std::string& server_dir, std::string_view jar,
                                               const BridgeInstallHost& host) {
  ASSIGN_OR_RETURN(PairingChoice choice, ChoosePairing(server_dir, host));
  Status written = WriteBridgeFiles(server_dir, jar, choice.pair, host);
  if (!written.ok()) return written.WithCode(Code::kInternal);
  // Reached only after every file is written, so the history does not report a port move that
  // failed halfway.
  if (host.note_task) {
    if (choice.moved_from != 0) {
      host.note_task(StrFormat("Companion port %d is used by another program; the companion now uses port %d",
                               choice.moved_from, choice.pair.port));
    }
    host.note_task(std::string(kBridgeInstalledTask));
  }
  BridgeInstallReport report;
  report.port = choice.pair.port;
  report.new_pairing = choice.fresh;
  report.moved_from = choice.moved_from;
  return report;
}

void WriteJson(JsonWriter& w, const BridgeInstallOutcome& o) {
  w.BeginObject().Field("ok", true).Field("restarted", o.restarted);
  if (!o.restart_error.empty()) w.Field("restartError", o.restart_error);
  w.EndObject();
}

Result<BridgeInstallOutcome> InstallBridge(const std::string& server_dir,
                                           const ServerIdentity& identity, std::string_view jar,
                                           const BridgeServerControl& server,
                                           const BridgeInstallHost& host) {
  TRY(CheckBridgeInstallTarget(server_dir, identity));
  // Remembered now because stopping changes the answer: a server that was already stopped must
  // stay stopped after the install.
  const bool was_running = server.running();
  if (was_running) {
    // The announcement is a courtesy to players; failing to send it does not hold up the install.
    server.command(std::string(kBridgeInstallAnnouncement)).IgnoreError();
    Status stopped = server.stop();
    // Both refusals leave before a file is touched and without calling start, as the server may
    // still be running.
    if (!stopped.ok()) return stopped.WithCode(Code::kInternal);
    if (server.running()) return ConflictError(std::string(kBridgeStillStopping));
  }

  // Held in a variable rather than returned through TRY: an early return here would leave a server
  // that ran before stopped.
  Result<BridgeInstallReport> files = InstallBridgeFiles(server_dir, jar, host);

  // Started again before the caller answers, so the answer tells the truth.
  BridgeInstallOutcome outcome;
  if (was_running) {
    Status started = server.start();
    if (started.ok()) {
      outcome.restarted = true;
    } else {
      outcome.restart_error = started.message();
      if (host.note_task) host.note_task(std::string(kBridgeRestartFailedTask) + started.message());
    }
  }
  // The file error keeps its code and message even if the restart failed as well; the restart's
  // text is only added as the hint.
  if (!files.ok()) {
    if (outcome.restart_error.empty()) return files.status();
    return files.status().WithHint("Minecraft could not be started again: " + outcome.restart_error + ".");
  }
  return outcome;
}

}  // namespace cobbleden
