// GET /api/network: the network page's facts (network/network_info.h),
// with the public lookup only when asked for with external=1.
#ifndef COBBLEDEN_API_NETWORK_API_H_
#define COBBLEDEN_API_NETWORK_API_H_

#include "api/handler.h"

namespace cobbleden::api {

void HandleNetwork(App& app, http::Request& req, http::Response& res);

}  // namespace cobbleden::api

#endif  // COBBLEDEN_API_NETWORK_API_H_
