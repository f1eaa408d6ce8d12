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

}  // namespace cobbleden

#endif  // COBBLEDEN_OPS_STUDIO_H_
