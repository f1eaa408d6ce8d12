// The route table: every API method and path, the handler that owns it,
// and whether it runs under the operation lock.
#ifndef COBBLEDEN_API_ROUTES_H_
#define COBBLEDEN_API_ROUTES_H_

#include "http/router.h"
#include "panel/app.h"

namespace cobbleden::api {

// Registers every API route, in table order, on the router.
void InstallRoutes(App& app, http::Router& router);

}  // namespace cobbleden::api

#endif  // COBBLEDEN_API_ROUTES_H_
