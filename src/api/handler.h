// What every API handler shares. A handler is an operation on the
// application object: it reads the request, calls domain functions, and
// answers through the HTTP layer's helpers (failures always with
// http::Bad(res, status), whose kind decides the HTTP status). The route
// table (api/routes.h) checks the method and takes the operation lock
// before a handler runs.
#ifndef COBBLEDEN_API_HANDLER_H_
#define COBBLEDEN_API_HANDLER_H_

#include <string_view>

#include "http/api.h"
#include "http/request.h"
#include "http/response.h"
#include "panel/app.h"

namespace cobbleden::api {

using Handler = void (*)(App&, http::Request&, http::Response&);

// True while the game server is stopped; otherwise answers 409 with the
// message (and hint) and gives false.
bool RequireStopped(App& app, http::Response& res, std::string_view message, std::string_view hint = {});

}  // namespace cobbleden::api

#endif  // COBBLEDEN_API_HANDLER_H_
