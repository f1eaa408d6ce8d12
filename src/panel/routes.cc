/*
 * Binds each API path to a plain function that works on the application object. The constant table
 * pairs paths with handlers, and RegisterRoutes walks it once to give the router one small lambda
 * per row. When a request matches, the lambda passes the app, the request and the response
 * straight to the handler, so this code holds no state of its own. Paths without a working
 * subsystem share one handler that answers 501.
 */
#include "panel/routes.h"

#include "backup/backup_routes.h"
#include "events/console_routes.h"
#include "files/file_routes.h"
#include "http/api.h"
#include "network/network_routes.h"
#include "panel/app.h"
#include "panel/config_routes.h"
#include "panel/status_routes.h"
#include "plugins/plugin_routes.h"
#include "server/control_routes.h"
#include "setup/properties.h"
#include "setup/removal.h"
#include "setup/server_icon.h"
#include "setup/setup_routes.h"

namespace cobbleden {

// Has the same signature as the real handlers, so giving a path its own handler means changing
// only its table row. It ignores the request, so the answer is the same for every HTTP method.
void NotImplemented(App&, http::Request&, http::Response& res) {
  http::Bad(res, 501, "not implemented yet");
}

namespace {

// One table row. The handler is a bare function pointer, so it can't carry state; whatever it
// needs comes through the App argument.
struct Route {
  const char* path;
  AppHandler handler;
};

// Paths are exact. Order is registration order.
const Route kRoutes[] = {
    {"/api/plugins/updates/rollback", NotImplemented},
    {"/api/automation", NotImplemented},
    {"/api/plugins/updates/check", NotImplemented},
    {"/api/pro/broadcasts", NotImplemented},
    {"/api/pro/broadcasts/send", NotImplemented},
    {"/api/plugins/updates/apply", NotImplemented},
    {"/api/players/action", NotImplemented},
    {"/api/pro/studio", NotImplemented},
    {"/api/pro/bridge", NotImplemented},
    {"/api/pro/bridge/install", NotImplemented},
    {"/api/pro/bridge/action", NotImplemented},
    {"/api/pro/workspace", NotImplemented},
    {"/api/pro/backups/create", NotImplemented},
    {"/api/pro/backups/restore", NotImplemented},
    {"/api/pro/backups/verify", NotImplemented},
    {"/api/pro/profiles", NotImplemented},
    {"/api/pro/world/import", NotImplemented},
    {"/api/pro/world", NotImplemented},
    {"/api/status", StatusRoute},
    {"/api/config", ConfigRoute},
    {"/api/setup", SetupRoute},
    {"/api/paper/versions", PaperVersionsRoute},
    {"/api/java/install", JavaInstall},
    {"/api/server/start", ServerStart},
    {"/api/server/stop", ServerStop},
    {"/api/server/restart", ServerRestart},
    {"/api/server/kill", ServerKill},
    {"/api/server/command", ServerCommand},
    {"/api/server/open-folder", ServerOpenFolder},
    {"/api/server/icon", ServerIconRoute},
    {"/api/server/delete-created", DeleteCreatedServerRoute},
    {"/api/console/history", ConsoleHistory},
    {"/api/console/events", ConsoleEvents},
    {"/api/properties", PropertiesRoute},
    {"/api/plugins", Plugins},
    {"/api/plugins/catalog", PluginCatalog},
    {"/api/plugins/catalog/install", PluginCatalogInstall},
    {"/api/plugins/upload", PluginUpload},
    {"/api/plugins/toggle", PluginToggle},
    {"/api/plugins/delete", PluginDelete},
    {"/api/files/list", FilesList},
    {"/api/files/read", FilesRead},
    {"/api/files/write", FilesWrite},
    {"/api/backups", Backups},
    {"/api/backups/create", BackupCreate},
    {"/api/backups/restore", BackupRestore},
    {"/api/network", NetworkRoute},
    {"/api/panel/reset", PanelResetRoute},
};

}  // namespace

// The lambda copies the function pointer but holds app by reference, so app must outlive the
// router and any request still running through it.
void RegisterRoutes(App& app, http::Router& router) {
  for (const Route& r : kRoutes) {
    AppHandler h = r.handler;
    router.Handle(r.path, [&app, h](http::Request& req, http::Response& res) { h(app, req, res); });
  }
}

}  // namespace cobbleden
