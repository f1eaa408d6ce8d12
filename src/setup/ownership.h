// The ownership marker: a file the panel writes into a server folder it
// created itself. Only folders that carry it may ever be deleted by the
// panel. Only its presence as a regular file counts; its content is never
// read.
#ifndef COBBLEDEN_SETUP_OWNERSHIP_H_
#define COBBLEDEN_SETUP_OWNERSHIP_H_

#include <string>

#include "base/status.h"

namespace cobbleden {

inline constexpr char kOwnershipMarkerName[] = ".cobbleden-owned";

// Writes the marker (mode 0600, durably):
//   Cobbleden owned server folder
//   created=YYYY-MM-DDThh:mm:ssZ
Status WriteOwnershipMarker(const std::string& dir);

// True when dir is not blank, is a real folder (not a symbolic link), and
// holds the marker as a regular file (not a link, folder or special file).
bool IsPanelOwnedServerDir(const std::string& dir);

}  // namespace cobbleden

#endif  // COBBLEDEN_SETUP_OWNERSHIP_H_
