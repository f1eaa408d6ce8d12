/*
 * Serves the workspace tools: server profiles, configuration files and worlds. The profile handler
 * applies its own wider gate and picks how to hold the operation lock from the requested action.
 * The world import receives its archive before it takes the lock, then checks again that the
 * server is stopped. The other handlers here take no lock themselves. Changes to configuration
 * files and worlds are noted in the task history only after they succeed.
 */
#include "api/handlers.h"

#include <mutex>
#include <string>

#include "bridge/companion_jar.h"
#include "bridge/presence.h"
#include "ops/pro_policy.h"
#include "ops/profiles.h"
#include "ops/studio.h"
#include "ops/world_import.h"
#include "ops/worlds.h"

namespace cobbleden::api {

namespace {

std::string ServerDir(App& app) { return app.config().Get().server_dir; }

// Without a message the field is left out of the answer entirely.
void AnswerOk(http::Response& res, const char* message = nullptr) {
  JsonWriter w;
  w.BeginObject().Field("ok", true);
  if (message) w.Field("message", message);
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

// The profile routes open when the companion is installed in the current
// server folder or in the folder of any saved profile: after a switch to a
// folder without it the owner can still list the profiles and switch back.
bool PassProfileGate(App& app, http::Response& res) {
  if (BridgeInstalled(ServerDir(app), CompanionJar())) return true;
  for (const std::string& dir : ProfileServerDirs(app.pro())) {
    // A profile without a folder is skipped, so it can neither open the gate nor be probed.
    if (!dir.empty() && BridgeInstalled(dir, CompanionJar())) return true;
  }
  // Builds the same refusal that PassProGate gives when the companion isn't installed.
  http::Bad(res, RequirePro(false));
  return false;
}

}  // namespace

void HandleProProfiles(App& app, http::Request& req, http::Response& res) {
  if (!PassProfileGate(app, res)) return;
  if (req.method() == "GET") {
    std::unique_lock lock = app.restart_mu().HoldQuietly();
    // The answer is written from this copy, so the list stays the same from the first profile to
    // the last.
    const ProData data = app.pro().Copy();
    JsonWriter w;
    w.BeginObject().Key("profiles").BeginArray();
    for (const ServerProfile& p : data.profiles) WriteJson(w, p);
    w.EndArray().EndObject();
    return http::JsonOutRaw(res, 200, std::move(w).str());
  }
  if (req.method() != "POST") {
    res.SetHeader("Allow", "GET, POST");
    return http::Bad(res, MethodNotAllowedError("method not allowed"));
  }
  ProfileRequest request;
  // The body has to be read before the lock, because the action in it decides how the lock is
  // held: "switch" passes true to Hold, "delete" passes false.
  Status decoded = http::DecodeJsonFields(req, "profileRequest", [&](JsonFieldReader& f) {
    f.Read("action", request.action);
    f.Read("id", request.id);
    f.Read("name", request.name);
  });
  if (!decoded.ok()) return http::Bad(res, decoded);
  // Saving or deleting a profile changes only the panel's list; a switch
  // changes the server.
  std::unique_lock lock = app.restart_mu().Hold(request.action == "switch");
  ServerProcess& process = app.process();
  // The running state is passed as a callback, so the action reads it at the moment it needs it,
  // under the lock, not as it was earlier.
  Status done = RunProfileAction(app.pro(), app.config(), request, [&] { return process.Running(); });
  if (!done.ok()) return http::Bad(res, done);
  AnswerOk(res);
}

void HandleProStudio(App& app, http::Request& req, http::Response& res) {
  const std::string server_dir = ServerDir(app);
  if (req.method() == "GET") {
    Result<StudioFile> file = OpenStudioFile(server_dir, req.Query("path"));
    if (!file.ok()) return http::Bad(res, file.status());
    return http::JsonOut(res, 200, *file);
  }
  if (req.method() != "POST") {
    res.SetHeader("Allow", "GET, POST");
    return http::Bad(res, MethodNotAllowedError("method not allowed"));
  }
  // Placed after the GET branch, so files can still be opened while the game runs; only saving
  // needs it stopped.
  if (!RequireStopped(app, res, "stop the server before saving configuration")) return;
  StudioSave save;
  Status decoded = http::DecodeJsonFields(req, "studioSave", [&](JsonFieldReader& f) {
    f.Read("path", save.path);
    f.Read("content", save.content);
    f.Read("version", save.version);
    f.Read("expected", save.expected);
  });
  if (!decoded.ok()) return http::Bad(res, decoded);
  if (Status s = SaveStudioFile(server_dir, save); !s.ok()) return http::Bad(res, s);
  app.automation().NoteTask("Configuration version saved: " + save.path);
  AnswerOk(res);
}

void HandleProStudioCreate(App& app, http::Request& req, http::Response& res) {
  std::string path;
  Status decoded = http::DecodeJsonFields(req, "studioCreate", [&](JsonFieldReader& f) { f.Read("path", path); });
  if (!decoded.ok()) return http::Bad(res, decoded);
  if (Status s = CreateStudioFile(ServerDir(app), path); !s.ok()) return http::Bad(res, s);
  app.automation().NoteTask("Configuration file created: " + path);
  AnswerOk(res);
}

void HandleProWorld(App& app, http::Request& req, http::Response& res) {
  Result<WorldInfo> world = InspectWorld(ServerDir(app), req.Query("name"));
  if (!world.ok()) return http::Bad(res, world.status());
  http::JsonOut(res, 200, *world);
}

void HandleProWorldImport(App& app, http::Request& req, http::Response& res) {
  // Refuses early, before any of the archive is received; the check that counts is the one
  // repeated under the lock.
  if (!RequireStopped(app, res, "stop the server before importing a world")) return;
  const std::string name = req.Query("name");
  if (!IsWorldName(name)) return http::Bad(res, InvalidError("invalid world name"));
  // Judges the declared length before a byte is read, so an unacceptable upload costs no temporary
  // file and no task.
  if (Status s = CheckWorldUploadLength(req.Header("Content-Length")); !s.ok()) return http::Bad(res, s);
  Result<WorldUpload> upload = WorldUpload::Create(app.data_dir());
  if (!upload.ok()) return http::Bad(res, upload.status());
  ProgressHandle progress = app.progress().Begin("import", "Importing a world");
  // From here on a task is open, so each way out must finish it. This helper closes it and answers
  // with the same status.
  auto fail = [&](const Status& s) {
    progress->Finish(false, s.message());
    http::Bad(res, s);
  };
  // The upload may take long; the operation lock is taken only once the
  // archive is on disk, and the server is looked at again under it.
  progress->Step("Receiving the archive", "bytes", WorldUploadLength(req.Header("Content-Length")));
  const Status body = req.StreamBody([&](std::string_view chunk) {
    progress->Add(chunk.size());
    return upload->Take(chunk);
  });
  // Finish is told whether the whole body arrived, and its status is the one answered. It runs
  // before the lock, so a broken upload never holds up other operations.
  if (Status s = upload->Finish(body.ok()); !s.ok()) return fail(s);
  std::lock_guard lock(app.restart_mu());
  if (!RequireStopped(app, res, "stop the server before importing a world")) {
    // RequireStopped has already written the answer, so only the task is closed here; calling fail
    // would answer a second time.
    progress->Finish(false, "stop the server before importing a world");
    return;
  }
  // The folder is read now, under the lock, so the world goes into the server that is configured
  // after the upload, even if it was switched meanwhile.
  if (Status s = ImportWorldZip(ServerDir(app), name, upload->path(), {}, progress.get()); !s.ok()) return fail(s);
  progress->Finish(true, "World imported.");
  app.automation().NoteTask("World folder imported: " + name);
  AnswerOk(res,
           "World folder imported. Load it using your world-management plugin or configure level-name while "
           "stopped.");
}

}  // namespace cobbleden::api
