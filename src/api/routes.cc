#include "api/routes.h"

#include <mutex>

#include "api/handlers.h"

namespace cobbleden::api {

namespace {

// Whether a route runs under the operation lock (App::restart_mu), which
// serialises every operation that starts the server or changes its files or
// configuration. The lock is never held while a request body is still
// arriving: a client that sends its body slowly, or never finishes it, must
// not hold up every other operation.
enum class Lock {
  kNone,
  // The handler runs under the lock, taken once the request body (JSON, read
  // through the 4 MiB limit) is all in; the handler reads it from memory.
  // Counted, so crash recovery does not start a server the owner changed
  // after it stopped; a GET only reads and is not counted.
  kOperation,
  // Held like kOperation, but the route leaves the server as it is (reads,
  // the panel's own lists and policy): never counted.
  kOperationQuiet,
  // The handler takes the lock itself, for the part that changes the
  // server, once it has read and checked its body: a streamed body (a
  // plugin upload, a world archive) is on disk before then.
  kInHandler,
};

enum class Gate {
  kNone,
  // The operations routes: refused with 403 while the companion is not
  // installed, before the method is looked at (PassProGate).
  kPro,
};

struct Route {
  const char* method;  // or http::kAnyMethod
  const char* path;
  Handler handler;
  Lock lock = Lock::kNone;
  Gate gate = Gate::kNone;
};

constexpr const char* kAny = http::kAnyMethod;
constexpr Lock kLocked = Lock::kOperation;
constexpr Lock kLockedQuiet = Lock::kOperationQuiet;
constexpr Lock kUnlocked = Lock::kNone;
constexpr Lock kLocksItself = Lock::kInHandler;
constexpr Gate kPro = Gate::kPro;

// Paths are exact.
const Route kRoutes[] = {
    {"POST", "/api/plugins/updates/rollback", HandlePluginUpdatesRollback, kLocked, kPro},
    {kAny, "/api/automation", HandleAutomation},
    {"POST", "/api/plugins/updates/check", HandlePluginUpdatesCheck, kLocksItself, kPro},
    {kAny, "/api/pro/broadcasts", HandleProBroadcasts, kLockedQuiet, kPro},
    {"POST", "/api/pro/broadcasts/send", HandleProBroadcastsSend, kLocksItself, kPro},
    {"POST", "/api/plugins/updates/apply", HandlePluginUpdatesApply, kLocked},
    {"POST", "/api/players/action", HandlePlayersAction},
    {kAny, "/api/pro/studio", HandleProStudio, kLocked, kPro},
    {"POST", "/api/pro/studio/create", HandleProStudioCreate, kLocked, kPro},
    {"GET", "/api/pro/bridge", HandleProBridge, kLockedQuiet},
    {"POST", "/api/pro/bridge/install", HandleProBridgeInstall, kLocksItself},
    {"POST", "/api/pro/bridge/action", HandleProBridgeAction, kLocksItself, kPro},
    {kAny, "/api/pro/workspace", HandleProWorkspace, kLockedQuiet, kPro},
    {"GET", "/api/pro/backups", HandleProBackups},
    {"POST", "/api/pro/backups/create", HandleProBackupsCreate, kLocked, kPro},
    {"POST", "/api/pro/backups/restore", HandleProBackupsRestore, kLocksItself},
    {"POST", "/api/pro/backups/verify", HandleProBackupsVerify, kLocksItself},
    {kAny, "/api/pro/profiles", HandleProProfiles, kLocksItself},
    {"POST", "/api/pro/world/import", HandleProWorldImport, kLocksItself, kPro},
    {"GET", "/api/pro/world", HandleProWorld, kLockedQuiet, kPro},
    {"GET", "/api/status", HandleStatus},
    {"GET", "/api/status/history", HandleStatusHistory},
    {"GET", "/api/config", HandleConfigGet, kLockedQuiet},
    {"POST", "/api/config", HandleConfigPost, kLocked},
    {"POST", "/api/setup", HandleSetup, kLocked},
    {"GET", "/api/paper/versions", HandlePaperVersions},
    {"POST", "/api/java/install", HandleJavaInstall},
    {"POST", "/api/server/start", HandleServerStart, kLocked},
    {"POST", "/api/server/stop", HandleServerStop},
    {"POST", "/api/server/restart", HandleServerRestart, kLocked},
    {"POST", "/api/server/kill", HandleServerKill},
    {"POST", "/api/server/command", HandleServerCommand},
    {"POST", "/api/server/open-folder", HandleServerOpenFolder},
    {"GET", "/api/server/icon", HandleServerIconGet},
    {"POST", "/api/server/icon", HandleServerIconPost},
    {"DELETE", "/api/server/icon", HandleServerIconDelete},
    {"POST", "/api/server/delete-created", HandleServerDeleteCreated, kLocked},
    {"GET", "/api/console/history", HandleConsoleHistory},
    {"GET", "/api/console/events", HandleConsoleEvents},
    {"GET", "/api/properties", HandlePropertiesGet},
    {"POST", "/api/properties", HandlePropertiesPost},
    {"GET", "/api/plugins", HandlePlugins},
    {"GET", "/api/plugins/catalog", HandlePluginsCatalog},
    {"POST", "/api/plugins/catalog/install", HandlePluginsCatalogInstall, kLocked},
    {"POST", "/api/plugins/upload", HandlePluginsUpload, kLocksItself},
    {"POST", "/api/plugins/toggle", HandlePluginsToggle, kLocked},
    {"POST", "/api/plugins/delete", HandlePluginsDelete, kLocked},
    {"GET", "/api/files/list", HandleFilesList},
    {"GET", "/api/files/read", HandleFilesRead},
    {"POST", "/api/files/write", HandleFilesWrite},
    {"GET", "/api/backups", HandleBackups},
    {"POST", "/api/backups/create", HandleBackupsCreate, kLocked},
    {"POST", "/api/backups/restore", HandleBackupsRestore, kLocked},
    {"GET", "/api/backups/download", HandleBackupsDownload},
    {"GET", "/api/network", HandleNetwork},
    {"GET", "/api/progress", HandleProgress},
    {"POST", "/api/panel/reset", HandlePanelReset, kLocked},
};

// The operation lock for a route that runs under it, taken once the request
// body is all in; counted only when the request may change the server.
std::unique_lock<OperationLock> HoldOperationLock(App& app, Lock lock, http::Request& req) {
  if (lock != Lock::kOperation && lock != Lock::kOperationQuiet) {
    return std::unique_lock<OperationLock>(app.restart_mu(), std::defer_lock);
  }
  req.ReadAhead(http::kMaxJsonBody);
  return app.restart_mu().Hold(lock == Lock::kOperation && req.method() != "GET");
}

}  // namespace

void InstallRoutes(App& app, http::Router& router) {
  for (const Route& r : kRoutes) {
    const Handler h = r.handler;
    const Lock locked = r.lock;
    if (r.gate == Gate::kNone) {
      router.Handle(r.method, r.path, [&app, h, locked](http::Request& req, http::Response& res) {
        std::unique_lock op = HoldOperationLock(app, locked, req);
        h(app, req, res);
      });
      continue;
    }
    // A gated route takes every method so that the gate answers first; the
    // method check follows it, as the router would answer. (One table entry
    // per gated path.)
    const std::string method = r.method;
    router.Handle(kAny, r.path, [&app, h, locked, method](http::Request& req, http::Response& res) {
      if (!PassProGate(app, res)) return;
      if (method != kAny && req.method() != method) {
        res.SetHeader("Allow", method);
        return http::Bad(res, MethodNotAllowedError("method not allowed"));
      }
      std::unique_lock op = HoldOperationLock(app, locked, req);
      h(app, req, res);
    });
  }
}

}  // namespace cobbleden::api
