// Installed plugins: GET /api/plugins, POST /api/plugins/upload (multipart,
// streamed to disk), /api/plugins/toggle and /api/plugins/delete; and the
// catalog: GET /api/plugins/catalog and POST /api/plugins/catalog/install.
// Every changing route runs under the operation lock and is refused while
// the game server runs.
#ifndef COBBLEDEN_API_PLUGINS_API_H_
#define COBBLEDEN_API_PLUGINS_API_H_

#include "api/handler.h"

namespace cobbleden::api {

void HandlePlugins(App& app, http::Request& req, http::Response& res);
void HandlePluginsUpload(App& app, http::Request& req, http::Response& res);
void HandlePluginsToggle(App& app, http::Request& req, http::Response& res);
void HandlePluginsDelete(App& app, http::Request& req, http::Response& res);
void HandlePluginsCatalog(App& app, http::Request& req, http::Response& res);
void HandlePluginsCatalogInstall(App& app, http::Request& req, http::Response& res);

}  // namespace cobbleden::api

#endif  // COBBLEDEN_API_PLUGINS_API_H_
