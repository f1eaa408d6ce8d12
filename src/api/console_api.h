// GET /api/console/history and the console event stream
// GET /api/console/events (server-sent events, one JSON line per event).
#ifndef COBBLEDEN_API_CONSOLE_API_H_
#define COBBLEDEN_API_CONSOLE_API_H_

#include "api/handler.h"

namespace cobbleden::api {

void HandleConsoleHistory(App& app, http::Request& req, http::Response& res);
void HandleConsoleEvents(App& app, http::Request& req, http::Response& res);

}  // namespace cobbleden::api

#endif  // COBBLEDEN_API_CONSOLE_API_H_
