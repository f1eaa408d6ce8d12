// Writes a standard ZIP archive whose entries arrive already compressed as
// raw Deflate streams (compression happens elsewhere, on worker threads).
// Each entry records Unix permission bits, an MS-DOS time and an extended
// timestamp with the exact modification second; zip64 records are written
// where sizes or offsets need them. Archives read back with unzip, Python's
// zipfile and Windows Explorer.
//
// Not thread-safe: one thread writes the whole archive, entry after entry.
#ifndef COBBLEDEN_BACKUP_ZIP_WRITER_H_
#define COBBLEDEN_BACKUP_ZIP_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "base/time_util.h"

namespace cobbleden {

struct ZipEntryHeader {
  std::string name;  // "/"-separated path inside the archive
  WallTime modified = kZeroTime;
  uint32_t mode = 0644;  // permission bits (and file type bits, if any)
  // True when the entry may reach 4 GiB, so its local header gets room for
  // zip64 sizes.
  bool large = false;
};

class ZipWriter {
 public:
  // Writes to an empty file from offset 0 (the descriptor stays the
  // caller's). `path` names the file in error messages.
  ZipWriter(int fd, std::string path);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  Status Open();
  Status BeginEntry(const ZipEntryHeader& header);
  // Appends raw Deflate data to the current entry.
  Status WriteRaw(std::string_view deflated);
  // Ends the current entry with the size and CRC-32 of its uncompressed data.
  Status EndEntry(uint64_t uncompressed_size, uint32_t crc32);
  // Writes the central directory. The writer is closed afterwards.
  Status Finish();

  // Bytes handed to the file so far.
  uint64_t bytes_written() const;

  // State shared with the I/O callbacks.
  struct Sink;

 private:
  Status Fail(const char* what, int rc);
  Status AddZip64EndRecords(uint64_t directory_at);

  // Constant after construction.
  const std::string path_;

  std::unique_ptr<Sink> sink_;
  void* zip_ = nullptr;  // minizip's zipFile
  uint64_t entries_ = 0;
};

}  // namespace cobbleden

#endif  // COBBLEDEN_BACKUP_ZIP_WRITER_H_
