// Flushing file data to stable storage in bulk. Large writers (backup
// archives, restores) use these to spread disk writes over the job and to
// make a whole extracted tree durable with one call instead of one per file.
#ifndef COBBLEDEN_PLATFORM_FILE_SYNC_H_
#define COBBLEDEN_PLATFORM_FILE_SYNC_H_

#include <cstdint>
#include <string>

#include "base/status.h"

namespace cobbleden::platform {

// Asks the host to start writing a byte range of an open file to disk
// without waiting for it. Advisory: hosts without the facility do nothing.
void StartWriteback(int fd, uint64_t offset, uint64_t length);

// Flushes every written file of the file system that holds `path` (a
// folder) to stable storage and waits for it.
Status SyncFileSystemOf(const std::string& path);

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_FILE_SYNC_H_
