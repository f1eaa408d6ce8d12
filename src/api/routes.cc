#include "api/routes.h"

#include <mutex>

#include "api/handlers.h"

namespace cobbleden::api {

namespace {

// 501 {"error":"not implemented yet"}: routes whose subsystem is not built.
void HandleNotImplemented(App&, http::Request&, http::Response& res) {
  http::Bad(res, NotSupportedError("not implemented yet"));
}

enum class Lock {
  kNone,
  // Serialises every operation that starts the server or changes its files
  // or configuration (App::restart_mu).
  kOperation,
};

struct Route {
  const char* method;  // or http::kAnyMethod
  const char* path;
  Handler handler;
  Lock lock = Lock::kNone;
};

constexpr const char* kAny = http::kAnyMethod;
constexpr Lock kLocked = Lock::kOperation;

// Paths are exact.
const Route kRoutes[] = {
    {kAny, "/api/plugins/updates/rollback", HandleNotImplemented},
    {kAny, "/api/automation", HandleNotImplemented},
    {kAny, "/api/plugins/updates/check", HandleNotImplemented},
    {kAny, "/api/pro/broadcasts", HandleNotImplemented},
    {kAny, "/api/pro/broadcasts/send", HandleNotImplemented},
    {kAny, "/api/plugins/updates/apply", HandleNotImplemented},
    {kAny, "/api/players/action", HandleNotImplemented},
    {kAny, "/api/pro/studio", HandleNotImplemented},
    {kAny, "/api/pro/bridge", HandleNotImplemented},
    {kAny, "/api/pro/bridge/install", HandleNotImplemented},
    {kAny, "/api/pro/bridge/action", HandleNotImplemented},
    {kAny, "/api/pro/workspace", HandleNotImplemented},
    {kAny, "/api/pro/backups/create", HandleNotImplemented},
    {kAny, "/api/pro/backups/restore", HandleNotImplemented},
    {kAny, "/api/pro/backups/verify", HandleNotImplemented},
    {kAny, "/api/pro/profiles", HandleNotImplemented},
    {kAny, "/api/pro/world/import", HandleNotImplemented},
    {kAny, "/api/pro/world", HandleNotImplemented},
    {"GET", "/api/status", HandleStatus},
    {"GET", "/api/config", HandleConfigGet, kLocked},
    {"POST", "/api/config", HandleConfigPost, kLocked},
    {"POST", "/api/setup", HandleSetup},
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
    {"POST", "/api/server/delete-created", HandleServerDeleteCreated},
    {"GET", "/api/console/history", HandleConsoleHistory},
    {"GET", "/api/console/events", HandleConsoleEvents},
    {"GET", "/api/properties", HandlePropertiesGet},
    {"POST", "/api/properties", HandlePropertiesPost},
    {"GET", "/api/plugins", HandlePlugins},
    {"GET", "/api/plugins/catalog", HandlePluginsCatalog},
    {"POST", "/api/plugins/catalog/install", HandlePluginsCatalogInstall, kLocked},
    {"POST", "/api/plugins/upload", HandlePluginsUpload, kLocked},
    {"POST", "/api/plugins/toggle", HandlePluginsToggle, kLocked},
    {"POST", "/api/plugins/delete", HandlePluginsDelete, kLocked},
    {"GET", "/api/files/list", HandleFilesList},
    {"GET", "/api/files/read", HandleFilesRead},
    {"POST", "/api/files/write", HandleFilesWrite},
    {"GET", "/api/backups", HandleBackups},
    {"POST", "/api/backups/create", HandleBackupsCreate},
    {"POST", "/api/backups/restore", HandleBackupsRestore, kLocked},
    {"GET", "/api/network", HandleNetwork},
    {"POST", "/api/panel/reset", HandlePanelReset},
};

}  // namespace

void InstallRoutes(App& app, http::Router& router) {
  for (const Route& r : kRoutes) {
    Handler h = r.handler;
    if (r.lock == Lock::kOperation) {
      router.Handle(r.method, r.path, [&app, h](http::Request& req, http::Response& res) {
        std::lock_guard op(app.restart_mu());
        h(app, req, res);
      });
    } else {
      router.Handle(r.method, r.path, [&app, h](http::Request& req, http::Response& res) { h(app, req, res); });
    }
  }
}

}  // namespace cobbleden::api
