/*
 * Turns owner requests into calls on the server process or the host platform and maps the outcome
 * to an HTTP answer. A failed step goes to http::Bad and ends the handler, so no success body
 * follows an error. The handlers take no lock themselves: the route table holds the operation lock
 * around start and restart, while the others run without it.
 */
#include "api/handlers.h"

#include "platform/java_install.h"
#include "platform/launch.h"
#include "server/server_control.h"

namespace cobbleden::api {

void HandleServerStart(App& app, http::Request& req, http::Response& res) {
  Status started = StartServerAndSettle(app.process());
  if (!started.ok()) return http::Bad(res, started);
  http::OkMessage(res, "Java started. Wait for the green ONLINE indicator before joining Minecraft.");
}

// Runs outside the operation lock, so it can reach the process even while a scheduled restart
// holds that lock; kOwner marks the stop as the owner's doing.
void HandleServerStop(App& app, http::Request& req, http::Response& res) {
  Status stopped = app.process().Stop(ServerProcess::StopBy::kOwner);
  if (!stopped.ok()) return http::Bad(res, stopped);
  http::OkOut(res);
}

void HandleServerRestart(App& app, http::Request& req, http::Response& res) {
  Status restarted = RestartServer(app.process());
  if (!restarted.ok()) return http::Bad(res, restarted);
  http::OkOut(res);
}

void HandleServerKill(App& app, http::Request& req, http::Response& res) {
  Status killed = app.process().Kill(ServerProcess::StopBy::kOwner);
  if (!killed.ok()) return http::Bad(res, killed);
  http::OkOut(res);
}

void HandleServerCommand(App& app, http::Request& req, http::Response& res) {
  std::string command;
  Status read = http::DecodeJsonFields(req, "commandRequest", [&](JsonFieldReader& r) { r.Read("command", command); });
  if (!read.ok()) return http::Bad(res, read);
  Status sent = app.process().Command(command);
  if (!sent.ok()) return http::Bad(res, sent);
  http::OkOut(res);
}

void HandleServerOpenFolder(App& app, http::Request& req, http::Response& res) {
  Status opened = platform::OpenFolder(app.config().Get().server_dir);
  if (!opened.ok()) return http::Bad(res, opened);
  http::OkOut(res);
}

void HandleJavaInstall(App& app, http::Request& req, http::Response& res) {
  // The body is optional: without a readable one the default version is
  // installed.
  int major = 0;
  // A decode may fail after major was already filled in, so the value is put back to 0 before the
  // version is chosen.
  if (!http::DecodeJsonFields(req, "javaInstallRequest", [&](JsonFieldReader& r) { r.Read("major", major); }).ok()) {
    major = 0;
  }
  // The request is answered only after the installer call returns.
  Result<std::string> output = platform::InstallJava(SupportedJavaMajor(major));
  if (!output.ok()) return http::Bad(res, output.status());
  JsonWriter w;
  w.BeginObject()
      .Field("ok", true)
      .Field("output", *output)
      .Field("message", "Java installation finished. Restart the panel if Java is not detected immediately.")
      .EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

}  // namespace cobbleden::api
