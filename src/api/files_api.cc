/*
 * Turns list, read and write requests into calls on the configured server folder, which each
 * handler looks up anew, and wraps the results in JSON. The path goes to the file functions as the
 * client gave it, and a failed status from them becomes the answer.
 */
#include "api/handlers.h"

#include "files/server_files.h"

namespace cobbleden::api {

void HandleFilesList(App& app, http::Request& req, http::Response& res) {
  Result<std::vector<FileEntry>> files = ListServerFiles(app.config().Get().server_dir, req.Query("path"));
  if (!files.ok()) return http::Bad(res, files.status());
  JsonWriter w;
  w.BeginObject().Key("files");
  WriteJson(w, *files);
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void HandleFilesRead(App& app, http::Request& req, http::Response& res) {
  // Kept in a variable because the answer repeats the path as the client sent it, beside the text.
  const std::string path = req.Query("path");
  Result<std::string> text = ReadServerText(app.config().Get().server_dir, path);
  if (!text.ok()) return http::Bad(res, text.status());
  JsonWriter w;
  w.BeginObject().Field("path", path).Field("content", *text).EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void HandleFilesWrite(App& app, http::Request& req, http::Response& res) {
  std::string path, content;
  Status read = http::DecodeJsonFields(req, "fileWriteRequest", [&](JsonFieldReader& r) {
    r.Read("path", path);
    r.Read("content", content);
  });
  // Must come before the write: after a failed decode, path or content may still be empty.
  if (!read.ok()) return http::Bad(res, read);
  Status saved = WriteServerText(app.config().Get().server_dir, path, content);
  if (!saved.ok()) return http::Bad(res, saved);
  JsonWriter w;
  w.BeginObject().Field("ok", true).Field("history", "A previous copy was saved in .panel-history.").EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

}  // namespace cobbleden::api
