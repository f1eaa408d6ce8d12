// GET and POST /api/config: the whole configuration record.
#ifndef COBBLEDEN_PANEL_CONFIG_ROUTES_H_
#define COBBLEDEN_PANEL_CONFIG_ROUTES_H_

#include "http/request.h"
#include "http/response.h"

namespace cobbleden {

class App;

void ConfigRoute(App& app, http::Request& req, http::Response& res);

}  // namespace cobbleden

#endif  // COBBLEDEN_PANEL_CONFIG_ROUTES_H_
