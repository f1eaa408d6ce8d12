// GET /api/status: the one answer the dashboard is drawn from — the
// configuration, whether the game server runs and how well, the host
// figures, the server's own list-ping answer, plain-language health notes
// and a few facts about the installation.
#ifndef COBBLEDEN_API_STATUS_API_H_
#define COBBLEDEN_API_STATUS_API_H_

#include "api/handler.h"

namespace cobbleden::api {

void HandleStatus(App& app, http::Request& req, http::Response& res);

}  // namespace cobbleden::api

#endif  // COBBLEDEN_API_STATUS_API_H_
