/*
 * Opens, saves and creates the text files of a server folder for an editor. Opening returns the
 * content and the names of the file's history versions; a save sends that content back as
 * `expected`, and may name one of those versions to restore it. The save goes ahead only if the
 * file on disk still equals `expected`. Creation makes an empty file, which can then be opened and
 * saved the same way.
 */
#include "ops/studio.h"

#include <algorithm>

#include "base/dir_list.h"
#include "base/file_util.h"
#include "base/json_reader.h"
#include "base/strings.h"
#include "files/server_files.h"
#include "ops/world_import.h"
#include "platform/staging.h"

namespace cobbleden {

namespace {

constexpr char kHistoryDir[] = ".panel-history";
constexpr char kPanelNamePrefix[] = ".panel-";
// Compared with a lower-cased path element, so it must stay lower case itself.
constexpr char kServerPanelDir[] = ".cobbleden";

// The extension of the last path element, lower case ("" without one).
std::string Extension(std::string_view path) {
  const size_t sep = path.find_last_of("/\\");
  const std::string_view last = sep == std::string_view::npos ? path : path.substr(sep + 1);
  // Searching only the last element keeps "conf.d/readme" from getting an extension; "a.tar.gz"
  // gives ".gz".
  const size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string() : ToLower(last.substr(dot));
}

}  // namespace

void WriteJson(JsonWriter& w, const StudioFile& f) {
  w.BeginObject();
  w.Field("content", f.content);
  w.Key("versions");
  w.BeginArray();
  for (const std::string& v : f.versions) w.String(v);
  w.EndArray();
  w.EndObject();
}

Result<StudioFile> OpenStudioFile(const std::string& server_dir, std::string_view path) {
  StudioFile file;
  ASSIGN_OR_RETURN(file.content, ReadServerText(server_dir, path));
  const std::string history = JoinPath(server_dir, kHistoryDir);
  Result<std::vector<DirEntry>> entries = ListDir(history);
  if (!entries.ok()) return file;  // no history folder: no versions
  struct Version {
    std::string name;
    WallTime modified;
  };
  std::vector<Version> versions;
  for (const DirEntry& e : *entries) {
    if (e.is_dir || !IsHistoryVersionOf(e.name, path)) continue;
    // Not following links dates the entry itself, not what it points to.
    Result<FileInfo> info = StatPath(JoinPath(history, e.name), /*follow=*/false);
    // A version whose details cannot be read is still offered; the zero time sorts it to the end.
    versions.push_back({e.name, info.ok() ? info->modified : kZeroTime});
  }
  std::sort(versions.begin(), versions.end(), [](const Version& a, const Version& b) {
    // Newest first; equal times fall back to the name, descending, so the order does not depend on
    // the folder listing.
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.name > b.name;
  });
  for (Version& v : versions) file.versions.push_back(std::move(v.name));
  return file;
}

Status SaveStudioFile(const std::string& server_dir, const StudioSave& save) {
  std::string content = save.content;
  if (!save.version.empty()) {
    // The name is joined to the history folder below, so it must be a single element, and it must
    // belong to this very file.
    if (save.version.find_first_of("/\\") != std::string::npos || !IsHistoryVersionOf(save.version, save.path)) {
      return InvalidError("version does not belong to this file");
    }
    ASSIGN_OR_RETURN(content, ReadServerText(server_dir, std::string(kHistoryDir) + "/" + save.version));
  }
  // Read again just before writing and compared byte for byte, for restored versions too, so edits
  // made elsewhere since opening are not overwritten.
  ASSIGN_OR_RETURN(std::string current, ReadServerText(server_dir, save.path));
  if (current != save.expected) return ConflictError("file changed since it was opened; reopen before saving");
  // Checks the content about to be written, whether typed or restored; "X.JSON" counts as well.
  if (Extension(save.path) == ".json" && !ParseJson(content).ok()) return InvalidError("invalid JSON syntax");
  return WriteServerText(server_dir, save.path, content);
}

Status CreateStudioFile(const std::string& server_dir, std::string_view path) {
  // The path as the browser means it: "/" and "\" separate folders.
  const std::string rel = CleanPath(ReplaceAll(Trim(path), "\\", "/"));
  ASSIGN_OR_RETURN(std::string target, WithCode(SafeServerPath(server_dir, rel), Code::kInvalid));
  if (rel == "." || rel.empty()) return InvalidError("type a name for the new file");
  if (!IsSafeEntryName(rel)) return InvalidError("this name cannot be used for a file");
  size_t start = 0;
  // Looks at each folder in the path, not just the file name. For "a/b.txt" the elements are "a"
  // and "b.txt"; the last slash is then taken as the end, and start passes it, ending the loop.
  while (start <= rel.size()) {
    const size_t slash = std::min(rel.find('/', start), rel.size());
    const std::string_view element = std::string_view(rel).substr(start, slash - start);
    if (StartsWith(element, kPanelNamePrefix) || ToLower(element) == kServerPanelDir) {
      return InvalidError("this name is kept for the panel's own files");
    }
    start = slash + 1;
  }
  if (!IsEditableName(rel)) return InvalidError("this file type is not editable");
  // Missing folders are not created, so a mistyped path gives an error.
  Result<FileInfo> folder = StatPath(DirName(target), true);
  if (!folder.ok()) return folder.status();
  if (!folder->exists || !folder->is_dir) return InvalidError("the folder for this file does not exist");
  // Without following, even a link to nothing counts as an existing entry.
  Result<FileInfo> there = StatPath(target, /*follow=*/false);
  if (!there.ok()) return there.status();
  if (there->exists) return ConflictError("a file with this name already exists");
  // Created new, never through a link or over an entry that appeared
  // since the look above.
  Result<platform::NewFile> file = platform::NewFile::Create(target, 0644);
  if (!file.ok()) {
    // Looks again to tell an entry that appeared meanwhile, a conflict, from a real file error.
    Result<FileInfo> now = StatPath(target, false);
    if (now.ok() && now->exists) return ConflictError("a file with this name already exists");
    return file.status();
  }
  TRY(file->Close());
  // Flushes the folder too, so that the new name survives a power failure.
  return FsyncDir(DirName(target));
}

}  // namespace cobbleden
