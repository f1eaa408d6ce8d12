/*
 * Lets the panel list, read and write text files under the configured server directory. Each
 * handler checks the method, takes its input from the query or a JSON body, and leaves the file
 * work to the functions of files/server_files.h. A failure there becomes a 400 with its message.
 * The directory is fetched from the configuration on each request, so no handler keeps its own
 * copy.
 */
#include "files/file_routes.h"

#include "files/server_files.h"
#include "http/api.h"
#include "panel/app.h"

namespace cobbleden {

void FilesList(App& app, http::Request& req, http::Response& res) {
  if (!http::Method(res, req, "GET")) return;
  Result<std::vector<FileEntry>> files = ListServerFiles(app.config().Get().server_dir, req.Query("path"));
  if (!files.ok()) return http::Bad(res, 400, files.status().message());
  JsonWriter w;
  w.BeginObject().Key("files");
  WriteJson(w, *files);
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void FilesRead(App& app, http::Request& req, http::Response& res) {
  if (!http::Method(res, req, "GET")) return;
  const std::string path = req.Query("path");
  Result<std::string> text = ReadServerText(app.config().Get().server_dir, path);
  if (!text.ok()) return http::Bad(res, 400, text.status().message());
  JsonWriter w;
  w.BeginObject().Field("path", path).Field("content", *text).EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void FilesWrite(App& app, http::Request& req, http::Response& res) {
  if (!http::Method(res, req, "POST")) return;
  Result<Json> body = http::DecodeJson(req);
  if (!body.ok()) return http::Bad(res, 400, body.status().message());
  std::string path, content;
  JsonFieldReader r(*body, "fileWriteRequest");
  r.Read("path", path);
  r.Read("content", content);
  // One check after both reads covers path and content, and it comes before the write so that a
  // rejected body changes no file.
  if (!r.status().ok()) return http::Bad(res, 400, r.status().message());
  Status saved = WriteServerText(app.config().Get().server_dir, path, content);
  if (!saved.ok()) return http::Bad(res, 400, saved.message());
  JsonWriter w;
  w.BeginObject().Field("ok", true).Field("history", "A previous copy was saved in .panel-history.").EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

}  // namespace cobbleden
