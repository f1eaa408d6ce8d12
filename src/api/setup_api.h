// The setup endpoints: the first-run wizard (POST /api/setup, GET
// /api/paper/versions), server.properties (GET/POST /api/properties), the
// server icon (GET/POST/DELETE /api/server/icon), and the two ways back to
// the wizard (POST /api/server/delete-created, POST /api/panel/reset).
#ifndef COBBLEDEN_API_SETUP_API_H_
#define COBBLEDEN_API_SETUP_API_H_

#include "api/handler.h"

namespace cobbleden::api {

void HandleSetup(App& app, http::Request& req, http::Response& res);
void HandlePaperVersions(App& app, http::Request& req, http::Response& res);
void HandlePropertiesGet(App& app, http::Request& req, http::Response& res);
void HandlePropertiesPost(App& app, http::Request& req, http::Response& res);
void HandleServerIconGet(App& app, http::Request& req, http::Response& res);
void HandleServerIconPost(App& app, http::Request& req, http::Response& res);
void HandleServerIconDelete(App& app, http::Request& req, http::Response& res);
void HandleServerDeleteCreated(App& app, http::Request& req, http::Response& res);
void HandlePanelReset(App& app, http::Request& req, http::Response& res);

}  // namespace cobbleden::api

#endif  // COBBLEDEN_API_SETUP_API_H_
