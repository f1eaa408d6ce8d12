/*
 * Answers with the whole configuration; a POST first replaces it, telling the replacement whether
 * the game server runs, and then reads the stored record again for its answer.
 */
#include "api/handlers.h"

namespace cobbleden::api {

void HandleConfigGet(App& app, http::Request& req, http::Response& res) {
  http::JsonOut(res, 200, app.config().Get());
}

void HandleConfigPost(App& app, http::Request& req, http::Response& res) {
  Result<Json> body = http::DecodeJson(req);
  if (!body.ok()) return http::Bad(res, body.status());
  Status saved = ReplaceConfigFromClient(app.config(), *body, app.process().Running());
  if (!saved.ok()) return http::Bad(res, saved);
  http::JsonOut(res, 200, app.config().Get());
}

}  // namespace cobbleden::api
