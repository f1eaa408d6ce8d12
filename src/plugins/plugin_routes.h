// Installed plugins: GET /api/plugins, POST /api/plugins/upload (multipart,
// streamed to disk), /api/plugins/toggle and /api/plugins/delete; and the
// catalog: GET /api/plugins/catalog and POST /api/plugins/catalog/install.
// Every changing route holds the operation lock for the whole request and
// is refused while the game server runs.
#ifndef COBBLEDEN_PLUGINS_PLUGIN_ROUTES_H_
#define COBBLEDEN_PLUGINS_PLUGIN_ROUTES_H_

#include "http/request.h"
#include "http/response.h"

namespace cobbleden {

class App;

void Plugins(App& app, http::Request& req, http::Response& res);
void PluginUpload(App& app, http::Request& req, http::Response& res);
void PluginToggle(App& app, http::Request& req, http::Response& res);
void PluginDelete(App& app, http::Request& req, http::Response& res);
void PluginCatalog(App& app, http::Request& req, http::Response& res);
void PluginCatalogInstall(App& app, http::Request& req, http::Response& res);

}  // namespace cobbleden

#endif  // COBBLEDEN_PLUGINS_PLUGIN_ROUTES_H_
