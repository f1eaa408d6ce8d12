// The plain backup view: GET /api/backups, POST /api/backups/create and
// POST /api/backups/restore. Archives live in the data directory's
// "backups" folder.
#ifndef COBBLEDEN_BACKUP_BACKUP_ROUTES_H_
#define COBBLEDEN_BACKUP_BACKUP_ROUTES_H_

#include <string>

#include "http/request.h"
#include "http/response.h"

namespace cobbleden {

class App;

// The data directory's "backups" folder.
std::string BackupsDir(const App& app);

void Backups(App& app, http::Request& req, http::Response& res);
void BackupCreate(App& app, http::Request& req, http::Response& res);
void BackupRestore(App& app, http::Request& req, http::Response& res);

// Start-up clean-up of work that a killed panel left half done: temporary
// archives in the data directory's archive folders, and a restore into the
// server folder (or its plugins folder) cut off mid-swap.
void CleanUpInterruptedBackups(const std::string& data_dir, const std::string& server_dir);

}  // namespace cobbleden

#endif  // COBBLEDEN_BACKUP_BACKUP_ROUTES_H_
