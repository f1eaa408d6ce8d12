// The two ways back to the first-run wizard: forgetting the current server
// (the panel drops its configuration and leaves every file alone), and
// permanently deleting a server the panel itself created, together with the
// panel's plain backups of that server. Deleting is refused for anything that is not a
// real folder carrying the ownership marker, and for the filesystem root,
// the user's home folder and the panel's data folder whatever they carry.
#ifndef COBBLEDEN_SETUP_REMOVAL_H_
#define COBBLEDEN_SETUP_REMOVAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "config/config.h"

namespace cobbleden {

// The words the owner types to confirm deleting the server.
inline constexpr char kDeleteConfirmation[] = "DELETE MY SERVER";

// The two paths, each cleaned lexically, are equal ignoring letter case.
bool SamePath(const std::string& a, const std::string& b);

// OK when dir may be deleted. `home` and `data_dir` may be empty (unknown).
// Every refusal is kInternal with the owner-facing text.
Status ValidateOwnedDeleteTarget(const std::string& dir, const std::string& data_dir,
                                 const std::string& home);

// The archives of `backup_dir` (as its list shows them) that were made of
// `server_dir`: those that hold the folder's ownership marker with the very
// content it has now. The backup folder is shared by every server the panel
// has managed, and only the marker ties an archive to one of them, so an
// archive that cannot be read, or was made of a folder without the marker,
// is not counted as this server's. Empty when the folder has no marker.
std::vector<std::string> BackupsOfOwnedServer(const std::string& server_dir, const std::string& backup_dir);

// What deleting a server did to the plain backups.
struct BackupRemoval {
  std::vector<std::string> deleted;  // this server's archives, now gone
  std::vector<std::string> kept;     // every other archive, left alone
};

// Validates, then deletes the server folder and, when a backup folder is
// given, that server's archives in it (BackupsOfOwnedServer, worked out
// before anything is deleted); the backup folder itself goes only when
// nothing else is left in it. `home` as for ValidateOwnedDeleteTarget.
Result<BackupRemoval> DeleteOwnedServerAndBackups(const std::string& server_dir, const std::string& data_dir,
                                                  const std::string& backup_dir, const std::string& home);

// The default configuration; with keep_appearance the panel's own name,
// accent and emblem survive.
Config FreshConfig(const Config& old, bool keep_appearance);

// Deletes the server the panel created, with its plain backups in the data
// folder's "backups" (those of other servers stay), and starts the
// configuration afresh (keeping the panel's appearance). Refuses a
// confirmation other than kDeleteConfirmation (kInvalid) and a server the
// panel did not record creating (kForbidden); failures to delete or save
// are kInternal.
Result<BackupRemoval> DeleteCreatedServer(ConfigStore& config, std::string_view confirm,
                                          const std::string& data_dir, const std::string& home);

// The owner's summary of a delete: what went and what stayed.
std::string DeletedServerMessage(const BackupRemoval& removal);

// Forgets the current server: the configuration starts afresh (keeping the
// appearance when asked); no file is touched. Failures are kInternal.
Status ForgetServer(ConfigStore& config, bool keep_appearance);

}  // namespace cobbleden

#endif  // COBBLEDEN_SETUP_REMOVAL_H_
