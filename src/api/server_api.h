// The server control endpoints: start, stop, restart, kill, console
// commands, opening the server folder, and Java installation. Start and
// restart run under the operation lock (see api/routes.cc).
#ifndef COBBLEDEN_API_SERVER_API_H_
#define COBBLEDEN_API_SERVER_API_H_

#include "api/handler.h"

namespace cobbleden::api {

void HandleServerStart(App& app, http::Request& req, http::Response& res);
void HandleServerStop(App& app, http::Request& req, http::Response& res);
void HandleServerRestart(App& app, http::Request& req, http::Response& res);
void HandleServerKill(App& app, http::Request& req, http::Response& res);
void HandleServerCommand(App& app, http::Request& req, http::Response& res);
void HandleServerOpenFolder(App& app, http::Request& req, http::Response& res);
void HandleJavaInstall(App& app, http::Request& req, http::Response& res);

}  // namespace cobbleden::api

#endif  // COBBLEDEN_API_SERVER_API_H_
