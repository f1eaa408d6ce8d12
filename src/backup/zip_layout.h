// Checks the layout of a ZIP archive before anything is read from it: every
// entry's local header must agree with the archive's directory (name,
// compression method, sizes and CRC-32), and no two entries may share
// bytes. An entry whose CRC-32 and sizes follow its data (general-purpose
// bit 3, as streaming writers make them) may leave them zero in its local
// header; the data descriptor after the data, when there is one, must then
// agree with the directory, and counts as part of the entry. Tools disagree on which of two differing records they trust, and
// entries that overlap are the stuff of expansion bombs; either way the
// archive is refused.
#ifndef COBBLEDEN_BACKUP_ZIP_LAYOUT_H_
#define COBBLEDEN_BACKUP_ZIP_LAYOUT_H_

#include <string>
#include <vector>

#include "backup/zip_reader.h"
#include "base/status.h"

namespace cobbleden {

// entries are the archive's directory as libzip read it, in archive order.
// Errors are kInvalid.
[[nodiscard]] Status CheckZipLayout(const std::string& path, const std::vector<ZipEntryInfo>& entries);

}  // namespace cobbleden

#endif  // COBBLEDEN_BACKUP_ZIP_LAYOUT_H_
