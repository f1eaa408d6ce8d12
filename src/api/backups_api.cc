/*
 * Lists, creates, restores and streams backup archives for the browser. Creating and restoring
 * first require a stopped server, then run under a progress entry that is finished with the
 * outcome before the answer is written. A download turns the requested name into a path and opens
 * the file while an error can still be answered, then hands the descriptor to a stream function
 * that reads it piece by piece.
 */
#include "api/handlers.h"

#include <memory>
#include <utility>
#include <vector>

#include "backup/plain_backups.h"
#include "base/file_util.h"
#include "platform/file_io.h"

namespace cobbleden::api {

namespace {

// An open file that a streamed answer reads, closed when the answer is done.
struct OpenArchive {
  OpenArchive(int fd_in, std::string path_in) : fd(fd_in), path(std::move(path_in)) {}
  // Copying is barred because two owners would close the same descriptor twice, the second time
  // perhaps after it was reused for another file.
  OpenArchive(const OpenArchive&) = delete;
  OpenArchive& operator=(const OpenArchive&) = delete;
  ~OpenArchive() { platform::CloseFile(fd, path).IgnoreError(); }
  const int fd;
  const std::string path;
};

// The file name for the browser's save dialog: the archive's own name, with
// anything outside letters, digits, ".", "-" and "_" made "_".
std::string DownloadName(const std::string& path) {
  std::string name = LastElementAnySeparator(path);
  for (char& c : name) {
    // "my backup(1).zip" becomes "my_backup_1_.zip". The loop works on bytes, so a two-byte UTF-8
    // letter turns into two underscores. Quotes and line breaks are replaced too, which keeps the
    // name inside its quoted header value.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
    if (!plain) c = '_';
  }
  return name;
}

}  // namespace

void HandleBackups(App& app, http::Request& req, http::Response& res) {
  Result<std::vector<BackupInfo>> list = ListPlainBackups(app.data_dir());
  if (!list.ok()) return http::Bad(res, list.status());
  JsonWriter w;
  w.BeginObject();
  w.Key("backups");
  WriteJson(w, *list);
  w.Field("locked", app.process().Running());
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void HandleBackupsCreate(App& app, http::Request& req, http::Response& res) {
  if (!RequireStopped(app, res, "this beginner-safe build creates full backups only while Minecraft is stopped",
                      "Stop the server first so world files cannot change halfway through the backup.")) {
    return;
  }
  // The body is optional: without a readable label the backup is "manual".
  std::string label;
  http::DecodeJsonFields(req, "backupRequest", [&](JsonFieldReader& r) { r.Read("label", label); }).IgnoreError();
  ProgressHandle progress = app.progress().Begin("backup", "Creating a backup");
  Result<BackupInfo> made = CreatePlainBackup(app.data_dir(), app.config().Get().server_dir, label, progress.get());
  // Finish runs for a failure as well as a success, and before the return below, so a failed
  // backup does not leave its progress entry open.
  progress->Finish(made.ok(), made.ok() ? "Backup created." : made.status().message());
  if (!made.ok()) return http::Bad(res, made.status());
  http::JsonOut(res, 200, *made);
}

void HandleBackupsRestore(App& app, http::Request& req, http::Response& res) {
  if (!RequireStopped(app, res, "stop Minecraft before restoring a backup")) return;
  std::string name;
  Status read = http::DecodeJsonFields(req, "restoreRequest", [&](JsonFieldReader& r) { r.Read("name", name); });
  if (!read.ok()) return http::Bad(res, read);
  ProgressHandle progress = app.progress().Begin("restore", "Restoring a backup");
  Status restored = RestorePlainBackup(app.data_dir(), app.config().Get().server_dir, name, progress.get());
  progress->Finish(restored.ok(), restored.ok() ? "Backup restored." : restored.message());
  if (!restored.ok()) return http::Bad(res, restored);
  http::OkMessage(res, "Backup restored. A pre-restore safety backup was created first.");
}

void HandleBackupsDownload(App& app, http::Request& req, http::Response& res) {
  Result<std::string> path = PlainBackupPath(app.data_dir(), req.Query("name"));
  if (!path.ok()) return http::Bad(res, path.status());
  Result<int> fd = platform::OpenFile(*path, platform::OpenMode::kReadNoFollow);
  if (!fd.ok()) return http::Bad(res, fd.status().WithCode(Code::kInternal));
  // The stream function holds a copy of this pointer, so the descriptor stays open after the
  // handler returns and closes when the last copy goes.
  auto file = std::make_shared<OpenArchive>(*fd, *path);
  res.SetHeader("Content-Disposition", "attachment; filename=\"" + DownloadName(*path) + "\"");
  res.SetHeader("Cache-Control", "no-store");
  res.SetStream("application/zip", [file](http::StreamSink& sink) {
    std::vector<char> buf(256 << 10);
    while (true) {
      Result<size_t> n = platform::ReadSome(file->fd, file->path, buf.data(), buf.size());
      // A read error aborts instead of returning, because a plain return is how a complete archive
      // ends and a cut one must not look whole.
      if (!n.ok()) return sink.Abort();
      if (*n == 0) return;
      if (!sink.Write(std::string_view(buf.data(), *n))) return;
    }
  });
}

}  // namespace cobbleden::api
