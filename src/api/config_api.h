// GET and POST /api/config: the whole configuration record. Both run under
// the operation lock.
#ifndef COBBLEDEN_API_CONFIG_API_H_
#define COBBLEDEN_API_CONFIG_API_H_

#include "api/handler.h"

namespace cobbleden::api {

void HandleConfigGet(App& app, http::Request& req, http::Response& res);
void HandleConfigPost(App& app, http::Request& req, http::Response& res);

}  // namespace cobbleden::api

#endif  // COBBLEDEN_API_CONFIG_API_H_
