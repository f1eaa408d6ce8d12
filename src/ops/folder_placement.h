// Whether a folder of the panel's own (a backup destination, the folder of
// verified backups, the restore safety folder) lies inside the server
// folder, where a backup would archive itself and a restore would wipe it.
#ifndef COBBLEDEN_OPS_FOLDER_PLACEMENT_H_
#define COBBLEDEN_OPS_FOLDER_PLACEMENT_H_

#include <string>
#include <string_view>

#include "base/status.h"

namespace cobbleden {

// `path` (absolute) with its links resolved as far as it exists: the
// nearest existing ancestor is resolved and the missing rest appended, and
// a link whose target does not exist yet is followed to where that target
// would be. So a folder that does not exist yet, under a parent that is a
// link, resolves to where it would be created.
std::string ResolveAsFarAsExists(const std::string& path);

enum class FolderPlacement {
  kOutside,
  kInsideResolved,   // inside once links are resolved
  kInsideAsWritten,  // inside as the paths are written
};

// Where `folder` lies relative to the server folder, both compared as the
// host's file system compares names. The server folder is taken from the
// working folder when relative; an empty one has nothing inside it.
FolderPlacement PlaceFolder(const std::string& folder, const std::string& server_dir);

// The check made before every verified backup and restore: kConflict,
// naming `folder` as `what` ("the backup folder"), when it lies inside the
// server folder in either sense.
Status CheckOutsideServer(const std::string& folder, std::string_view what,
                          const std::string& server_dir);

}  // namespace cobbleden

#endif  // COBBLEDEN_OPS_FOLDER_PLACEMENT_H_
