// Checks the layout of a ZIP archive before anything is read from it: every
// entry's local header must agree with the archive's directory (name,
// compression method, sizes and CRC-32), and no two entries may share
// bytes. Tools disagree on which of two differing records they trust, and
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
