#include "panel/config_routes.h"

#include "base/file_util.h"
#include "http/api.h"
#include "panel/app.h"

namespace cobbleden {

void ConfigRoute(App& app, http::Request& req, http::Response& res) {
  std::lock_guard op(app.restart_mu());
  if (req.method() == "GET") {
    http::JsonOut(res, 200, app.config().Get());
    return;
  }
  if (req.method() != "POST") return http::MethodNotAllowed(res);

  Result<Json> body = http::DecodeJson(req);
  if (!body.ok()) return http::Bad(res, 400, body.status().message());
  // Absent keys become empty, not their current values: clients send the
  // whole record, and normalisation repairs what must not be empty.
  Config next = EmptyConfig();
  Status read = ReadConfigJson(*body, &next);
  if (!read.ok()) return http::Bad(res, 400, read.message());

  if (app.process().Running()) {
    const Config current = app.config().Get();
    if (CleanPath(current.server_dir) != CleanPath(next.server_dir)) {
      return http::Bad(res, 409, "stop Minecraft before changing its server folder");
    }
  }
  Status saved = app.config().Set(next);
  if (!saved.ok()) return http::Bad(res, 500, saved.message());
  http::JsonOut(res, 200, app.config().Get());
}

}  // namespace cobbleden
