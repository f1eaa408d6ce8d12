// The server control endpoints: start, stop, restart, kill, console
// commands, opening the server folder, and Java installation. Each is a thin
// layer over the ServerProcess; start and restart hold the operation lock
// restart_mu while they work, the others do not take it.
#ifndef COBBLEDEN_SERVER_CONTROL_ROUTES_H_
#define COBBLEDEN_SERVER_CONTROL_ROUTES_H_

#include <chrono>

#include "http/request.h"
#include "http/response.h"

namespace cobbleden {

class App;

// How long the start endpoint watches a new child before it answers.
inline constexpr std::chrono::milliseconds kStartSettleTime{850};

void ServerStart(App& app, http::Request& req, http::Response& res);
void ServerStop(App& app, http::Request& req, http::Response& res);
void ServerRestart(App& app, http::Request& req, http::Response& res);
void ServerKill(App& app, http::Request& req, http::Response& res);
void ServerCommand(App& app, http::Request& req, http::Response& res);
void ServerOpenFolder(App& app, http::Request& req, http::Response& res);
void JavaInstall(App& app, http::Request& req, http::Response& res);

}  // namespace cobbleden

#endif  // COBBLEDEN_SERVER_CONTROL_ROUTES_H_
