// Start-up clean-up of the temporary files that durable writes of a killed
// panel left behind. Every durable write goes through a temporary sibling
// of its target (base/file_util.h); a kill before the rename leaves that
// sibling, and nothing else ever removes it.
//
// Only names the panel itself writes are removed:
//   - in the data directory (top level): "*.tmp";
//   - anywhere in the server folder (links are not followed): names ending
//     in ".panel-tmp", ".panel-upload", ".panel-download" or
//     ".panel-install", which only the panel uses;
//   - the temporaries of the files the panel writes at the server folder's
//     top ("server.properties.tmp", "eula.txt.tmp", the ownership marker's
//     and the server icon's), of the companion's configuration, and every
//     "*.tmp" inside the panel's own folders ".cobbleden" and
//     ".panel-history".
// A game server's or plugin's own temporary files are never touched, even
// while the server runs.
#ifndef COBBLEDEN_PANEL_LEFTOVERS_H_
#define COBBLEDEN_PANEL_LEFTOVERS_H_

#include <string>
#include <vector>

namespace cobbleden {

// Removes the leftovers and gives the paths removed. Failures to list or
// remove are skipped (the next start tries again).
std::vector<std::string> RemoveLeftoverTempFiles(const std::string& data_dir, const std::string& server_dir);

}  // namespace cobbleden

#endif  // COBBLEDEN_PANEL_LEFTOVERS_H_
