/*
 * Answers the network page from one copy of the configuration; external=true counts as not asked,
 * since only "1" matches.
 */
#include "api/handlers.h"

#include "network/network_info.h"

namespace cobbleden::api {

void HandleNetwork(App& app, http::Request& req, http::Response& res) {
  const bool external = req.Query("external") == "1";
  const Config config = app.config().Get();
  http::JsonOut(res, 200, CollectNetworkInfo(external, config, HostNetworkProbes(app.settings())));
}

}  // namespace cobbleden::api
