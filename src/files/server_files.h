// The file manager's view of the server folder: every path the browser
// sends is relative to the server folder and confined to it, lexically and
// through symbolic links. Text files can be read and saved; a saved-over
// version is first copied into the server folder's ".panel-history".
#ifndef COBBLEDEN_FILES_SERVER_FILES_H_
#define COBBLEDEN_FILES_SERVER_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/status.h"
#include "base/time_util.h"

namespace cobbleden {

// Largest file the editor reads or saves: 3 MiB.
inline constexpr uint64_t kEditorLimit = 3ull << 20;

struct FileEntry {
  std::string name;
  std::string path;  // relative to the server folder, "/"-separated
  bool is_dir = false;
  int64_t size = 0;
  WallTime modified = kZeroTime;
  bool editable = false;  // folders, and files with an editable extension
};
void WriteJson(JsonWriter& w, const FileEntry& e);
void WriteJson(JsonWriter& w, const std::vector<FileEntry>& list);

// The local-time stamp of history copies: YYYYMMDD-hhmmss.mmm.
std::string HistoryStamp(WallTime t);

// The name of a saved version of `rel` in ".panel-history": the stamp,
// "__", then the path with every folder separator ("/" or "\\") written
// "__", every "_" of a name written "%5F" and "%" written "%25", so that
// every name stands for exactly one path. Paths without "_" or "%" are
// named as before; an older name that is no valid name of this form is
// still recognised by the older rule (separators as "__", nothing else
// changed).
std::string HistoryVersionName(WallTime t, std::string_view rel);
// Whether a history file name is a version of `rel` (either form).
bool IsHistoryVersionOf(std::string_view name, std::string_view rel);

// Whether the editor opens files with this name's extension (".yml", ...).
bool IsEditableName(std::string_view name);

// The absolute path of `rel` inside `root`, or "path leaves the Minecraft
// server folder" / "symlink leaves the Minecraft server folder". "/" and
// "\" both separate folders; "" and "." name the root itself. The answer is
// absolute but not resolved. Refused first: `rel` holding a control
// character, NUL among them ("names cannot contain control characters",
// base/path_text.h), and an element this host cannot hold, such as a
// device name on Windows ("this name cannot be used for a file or folder",
// platform/file_names.h).
Result<std::string> SafeServerPath(const std::string& root, std::string_view rel);

// The three operations of the file manager act on a path the owner chose:
// every failure is kInvalid, except a file or folder that is not there:
// kNotFound, "this file does not exist" or "this folder does not exist".
// Neither names the host's path.
//
// A folder's entries: folders first, then by lower-cased name.
Result<std::vector<FileEntry>> ListServerFiles(const std::string& root, std::string_view rel);
// A text file's whole content (at most kEditorLimit bytes, editable types).
Result<std::string> ReadServerText(const std::string& root, std::string_view rel);
// Saves a text file durably, after copying its previous content (if any)
// into the history folder. Missing parent folders are not created.
Status WriteServerText(const std::string& root, std::string_view rel, std::string_view content);

}  // namespace cobbleden

#endif  // COBBLEDEN_FILES_SERVER_FILES_H_
