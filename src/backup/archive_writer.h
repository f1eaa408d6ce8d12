// Writes a list of files as one ZIP archive, compressing on every core with
// bounded memory.
//
// Files are cut into pieces (see deflate.h); worker threads read and
// compress pieces in archive order, a few pieces ahead of the calling
// thread, which writes finished pieces in order. Memory use is a few pieces
// per thread (each at most kDeflatePiece), whatever the file sizes.
#ifndef COBBLEDEN_BACKUP_ARCHIVE_WRITER_H_
#define COBBLEDEN_BACKUP_ARCHIVE_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/progress.h"
#include "base/status.h"
#include "base/time_util.h"

namespace cobbleden {

struct ArchiveSource {
  std::string path;  // the file on disk (opened without following links)
  std::string name;  // the entry name, "/"-separated
  uint64_t size = 0;
  uint32_t mode = 0644;  // permission bits
  WallTime modified = kZeroTime;
};

struct ArchiveWriteOptions {
  int threads = 0;  // compression threads; 0: one per core, at most 4
  // Pieces being compressed or waiting to be written; 0: two per thread
  // and two more.
  int pieces_in_flight = 0;
  // Counts the bytes of file data archived so far (may be null).
  Progress* progress = nullptr;
};

// Writes the files, in the given order, as a ZIP archive into fd, an empty
// file opened for writing (`path` names it in errors). The first error
// (open, read, write) ends the work and is returned; the file then holds a
// partial archive that the caller discards. Each file is archived with the
// size recorded in its ArchiveSource: a file that shrank meanwhile is an
// error, bytes appended meanwhile are left out.
Status WriteArchive(int fd, const std::string& path, const std::vector<ArchiveSource>& files,
                    const ArchiveWriteOptions& options = {});

}  // namespace cobbleden

#endif  // COBBLEDEN_BACKUP_ARCHIVE_WRITER_H_
