// The plain backup view: GET /api/backups, POST /api/backups/create and
// POST /api/backups/restore (under the operation lock). Creating and
// restoring are refused while the game server runs.
#ifndef COBBLEDEN_API_BACKUPS_API_H_
#define COBBLEDEN_API_BACKUPS_API_H_

#include "api/handler.h"

namespace cobbleden::api {

void HandleBackups(App& app, http::Request& req, http::Response& res);
void HandleBackupsCreate(App& app, http::Request& req, http::Response& res);
void HandleBackupsRestore(App& app, http::Request& req, http::Response& res);

}  // namespace cobbleden::api

#endif  // COBBLEDEN_API_BACKUPS_API_H_
