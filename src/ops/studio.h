// The configuration studio: the server's text configuration files opened
// with their saved versions, saved with a guard against changes made since
// they were opened, and earlier versions put back. Reading and writing go
// through the file manager (files/server_files.h), which confines every
// path to the server folder and keeps the replaced content as a version in
// ".panel-history".
#ifndef COBBLEDEN_OPS_STUDIO_H_
#define COBBLEDEN_OPS_STUDIO_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/status.h"

namespace cobbleden {

struct StudioFile {
  std::string content;
  std::vector<std::string> versions;  // newest first
};
void WriteJson(JsonWriter& w, const StudioFile& f);

// The file's text and the names of its versions, ordered by the time their
// files were written, newest first (then by name, descending). Errors are
// the file manager's (kInvalid).
Result<StudioFile> OpenStudioFile(const std::string& server_dir, std::string_view path);

struct StudioSave {
  std::string path;
  std::string content;
  std::string version;  // a version name to put back instead of content
  std::string expected;  // the text the client opened
};

// Saves (or puts a version back): refused with 409 "file changed since it
// was opened; reopen before saving" unless the file still holds exactly
// `expected`, and with "invalid JSON syntax" for a ".json" file whose new
// text is not JSON. The replaced text becomes a version.
Status SaveStudioFile(const std::string& server_dir, const StudioSave& save);

// Creates a new, empty text file at `path` (relative to the server folder)
// for the studio to open. Refused (kInvalid) when the path leaves the
// server folder (also through a link), names the folder itself, is not an
// editable type, has an element the host cannot hold (a reserved device
// name such as "con", a name ending in a dot or a blank, one of <>:"|?* or
// a control character) or one of the panel's own names (".panel-…",
// ".cobbleden"), or its folder does not exist; refused with kConflict when
// anything of that name is already there. Missing folders are not created.
Status CreateStudioFile(const std::string& server_dir, std::string_view path);

}  // namespace cobbleden

#endif  // COBBLEDEN_OPS_STUDIO_H_
