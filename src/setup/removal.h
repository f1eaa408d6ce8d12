// The two ways back to the first-run wizard: forgetting the current server
// (the panel drops its configuration and leaves every file alone), and
// permanently deleting a server the panel itself created, together with the
// panel's plain backups. Deleting is refused for anything that is not a
// real folder carrying the ownership marker, and for the filesystem root,
// the user's home folder and the panel's data folder whatever they carry.
#ifndef COBBLEDEN_SETUP_REMOVAL_H_
#define COBBLEDEN_SETUP_REMOVAL_H_

#include <string>

#include "base/status.h"
#include "panel/routes.h"

namespace cobbleden {


// The two paths, each cleaned lexically, are equal ignoring letter case.
bool SamePath(const std::string& a, const std::string& b);

// OK when dir may be deleted. `home` and `data_dir` may be empty (unknown).
// Every refusal is kInternal with the owner-facing text.
Status ValidateOwnedDeleteTarget(const std::string& dir, const std::string& data_dir,
                                 const std::string& home);

// Validates, then deletes the server folder and, when given, the backup
// folder. `home` as for ValidateOwnedDeleteTarget.
Status DeleteOwnedServerAndBackups(const std::string& server_dir, const std::string& data_dir,
                                   const std::string& backup_dir, const std::string& home);

// POST /api/server/delete-created and POST /api/panel/reset.
void DeleteCreatedServerRoute(App& app, http::Request& req, http::Response& res);
void PanelResetRoute(App& app, http::Request& req, http::Response& res);

}  // namespace cobbleden

#endif  // COBBLEDEN_SETUP_REMOVAL_H_
