// The route table: every API path and the handler that owns it.
#ifndef COBBLEDEN_PANEL_ROUTES_H_
#define COBBLEDEN_PANEL_ROUTES_H_

#include "http/request.h"
#include "http/response.h"
#include "http/router.h"

namespace cobbleden {

class App;

// An API handler: an operation on the application object.
using AppHandler = void (*)(App&, http::Request&, http::Response&);

// Registers every API route, in table order, on the router.
void RegisterRoutes(App& app, http::Router& router);

// 501 {"error":"not implemented yet"}: routes whose subsystem is not built.
void NotImplemented(App&, http::Request&, http::Response& res);

}  // namespace cobbleden

#endif  // COBBLEDEN_PANEL_ROUTES_H_
