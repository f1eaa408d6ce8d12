// GET /api/console/history and the console event stream
// GET /api/console/events (server-sent events, one JSON line per event).
#ifndef COBBLEDEN_EVENTS_CONSOLE_ROUTES_H_
#define COBBLEDEN_EVENTS_CONSOLE_ROUTES_H_

#include "http/request.h"
#include "http/response.h"

namespace cobbleden {

class App;

void ConsoleHistory(App& app, http::Request& req, http::Response& res);
void ConsoleEvents(App& app, http::Request& req, http::Response& res);

}  // namespace cobbleden

#endif  // COBBLEDEN_EVENTS_CONSOLE_ROUTES_H_
