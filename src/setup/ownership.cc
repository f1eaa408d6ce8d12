/*
 * Writes the ownership marker and tests for it; the test looks at file types alone, so rewriting
 * the marker with a new time changes nothing about ownership.
 */
#include "setup/ownership.h"

#include "base/file_util.h"
#include "base/strings.h"
#include "base/time_util.h"

namespace cobbleden {

Status WriteOwnershipMarker(const std::string& dir) {
  std::string content =
      "Cobbleden owned server folder\ncreated=" + FormatRFC3339Seconds(Now()) + "\n";
  return WriteFileDurably(JoinPath(dir, kOwnershipMarkerName), content, 0600, ".tmp");
}

bool IsPanelOwnedServerDir(const std::string& dir) {
  if (IsBlank(dir)) return false;
  // Links are not followed, so a link cannot pass for the folder it leads to.
  Result<FileInfo> folder = StatPath(dir, /*follow=*/false);
  if (!folder.ok() || !folder->exists || !folder->is_dir) return false;
  Result<FileInfo> marker = StatPath(JoinPath(dir, kOwnershipMarkerName), /*follow=*/false);
  return marker.ok() && marker->exists && marker->is_regular;
}

}  // namespace cobbleden
