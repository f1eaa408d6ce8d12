// Reads one small file out of a ZIP archive by its entry name, without
// reading the rest of the archive: enough to tell what an archive holds
// (for instance which server folder it was made of) cheaply.
#ifndef COBBLEDEN_BACKUP_ARCHIVE_FILE_H_
#define COBBLEDEN_BACKUP_ARCHIVE_FILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"

namespace cobbleden {

// The content of the file entry stored under exactly `entry_name` (as
// stored, "/"-separated), checked against its CRC-32; nullopt when the
// archive has no such file entry. The archive is opened without following
// a link. Fails when the archive cannot be read, or the entry is larger
// than `max_bytes` or damaged.
Result<std::optional<std::string>> ReadArchiveFile(const std::string& archive_path, std::string_view entry_name,
                                                   uint64_t max_bytes);

}  // namespace cobbleden

#endif  // COBBLEDEN_BACKUP_ARCHIVE_FILE_H_
