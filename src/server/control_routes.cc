/*
 * Answers the panel's control requests by calling the server process or the platform layer and
 * turning the returned Status into an HTTP reply. Handlers go on only for POST. A refusal by the
 * process becomes 409, and a command body that cannot be read becomes 400. A successful start also
 * waits to see whether the child survives, while restart answers as soon as the process reports
 * that it started.
 */
#include "server/control_routes.h"

#include <thread>

#include "base/strings.h"
#include "http/api.h"
#include "panel/app.h"
#include "platform/java_install.h"
#include "platform/launch.h"

namespace cobbleden {

namespace {

void OkWithMessage(http::Response& res, std::string_view message) {
  JsonWriter w;
  w.BeginObject().Field("ok", true).Field("message", message).EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

}  // namespace

void ServerStart(App& app, http::Request& req, http::Response& res) {
  // Held through the settling wait as well, so another start or restart queues until this one has
  // its answer.
  std::lock_guard op(app.restart_mu());
  if (!http::Method(res, req, "POST")) return;
  Status started = app.process().Start();
  if (!started.ok()) return http::Bad(res, 409, started.message());
  // Start() can succeed and Java still die moments later, for example on a world it cannot load.
  // Without this pause such a start would be reported as good.
  std::this_thread::sleep_for(kStartSettleTime);
  if (app.process().Running()) {
    return OkWithMessage(res,
                         "Java started. Wait for the green ONLINE indicator before joining Minecraft.");
  }
  // Prefers the cause recognised in the console output; the general sentence is used when
  // exit_error is empty.
  std::string failure =
      Nonempty(app.process().GetMetrics().exit_error, "Minecraft exited immediately during startup");
  http::Bad(res, 500, failure, "Open Console in the panel to see the Java/Paper startup message.");
}

void ServerStop(App& app, http::Request& req, http::Response& res) {
  if (!http::Method(res, req, "POST")) return;
  Status stopped = app.process().Stop();
  if (!stopped.ok()) return http::Bad(res, 409, stopped.message());
  http::OkOut(res);
}

void ServerRestart(App& app, http::Request& req, http::Response& res) {
  if (!http::Method(res, req, "POST")) return;
  std::lock_guard op(app.restart_mu());
  // A server that is not running is no error here: the stop is skipped and it is simply started.
  // If the stop fails, the handler returns before Start().
  if (app.process().Running()) {
    Status stopped = app.process().Stop();
    if (!stopped.ok()) return http::Bad(res, 409, stopped.message());
  }
  Status started = app.process().Start();
  if (!started.ok()) return http::Bad(res, 409, started.message());
  http::OkOut(res);
}

void ServerKill(App& app, http::Request& req, http::Response& res) {
  if (!http::Method(res, req, "POST")) return;
  Status killed = app.process().Kill();
  if (!killed.ok()) return http::Bad(res, 409, killed.message());
  http::OkOut(res);
}

void ServerCommand(App& app, http::Request& req, http::Response& res) {
  if (!http::Method(res, req, "POST")) return;
  Result<Json> body = http::DecodeJson(req);
  if (!body.ok()) return http::Bad(res, 400, body.status().message());
  std::string command;
  // A field that cannot be read is the caller's mistake and gives 400, while a command the process
  // will not take gives 409.
  JsonFieldReader fields(*body, "commandRequest");
  fields.Read("command", command);
  if (!fields.status().ok()) return http::Bad(res, 400, fields.status().message());
  Status sent = app.process().Command(command);
  if (!sent.ok()) return http::Bad(res, 409, sent.message());
  http::OkOut(res);
}

void ServerOpenFolder(App& app, http::Request& req, http::Response& res) {
  if (!http::Method(res, req, "POST")) return;
  // The folder comes from the panel's configuration, never from the request.
  Status opened = platform::OpenFolder(app.config().Get().server_dir);
  if (!opened.ok()) return http::Bad(res, 500, opened.message());
  http::OkOut(res);
}

void JavaInstall(App& app, http::Request& req, http::Response& res) {
  if (!http::Method(res, req, "POST")) return;
  // The body is optional: a missing or unreadable one, or a bad field, leaves 0, which the check
  // below turns into 25. A request for 17 also ends up as 25, so InstallJava only ever gets 21 or
  // 25.
  int major = 0;
  if (Result<Json> body = http::DecodeJson(req); body.ok()) {
    JsonFieldReader fields(*body, "javaInstallRequest");
    fields.Read("major", major);
    if (!fields.status().ok()) major = 0;
  }
  if (major != 21 && major != 25) major = 25;
  Result<std::string> output = platform::InstallJava(major);
  if (!output.ok()) return http::Bad(res, output.status());
  JsonWriter w;
  w.BeginObject()
      .Field("ok", true)
      .Field("output", *output)
      .Field("message",
             "Java installation finished. Restart the panel if Java is not detected immediately.")
      .EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

}  // namespace cobbleden
