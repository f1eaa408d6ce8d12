// Reads ZIP archives with libzip (zip64 included) and checks every file
// entry's data against the sizes and CRC-32 the archive records. Backup
// verification and restore both read through here.
//
// Entry data is read and checked on several threads at once, each with its
// own handle on the archive; entries small enough to hold are inflated
// whole with libdeflate, larger ones stream through zlib, so memory stays
// bounded whatever the archive holds.
#ifndef COBBLEDEN_BACKUP_ZIP_READER_H_
#define COBBLEDEN_BACKUP_ZIP_READER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/progress.h"
#include "base/status.h"
#include "base/time_util.h"

namespace cobbleden {

// Refusals of archives that sound ZIP tools make but this reader does not
// read, worded for the owner with what to do instead.
inline constexpr char kZipPasswordProtected[] =
    "this archive is password-protected; unpack it and make a new ZIP without a password";
inline constexpr char kZipDeflate64[] =
    "this archive uses Deflate64 compression, which the panel cannot unpack; re-create the ZIP with ordinary "
    "Deflate";

struct ZipEntryInfo {
  uint64_t index = 0;
  std::string name;  // as stored (raw bytes)
  uint64_t size = 0;
  uint64_t compressed_size = 0;
  uint32_t crc = 0;
  uint16_t method = 0;
  bool encrypted = false;
  bool is_dir = false;
  bool is_symlink = false;
  uint32_t mode = 0;  // permission bits, special bits included as stored
  WallTime modified = kZeroTime;
};

// Receives one entry's data. Write is called with consecutive pieces;
// Finish only after the whole entry passed its size and CRC checks. A sink
// destroyed without Finish belongs to an entry that failed.
class ZipEntrySink {
 public:
  virtual ~ZipEntrySink() = default;
  virtual Status Write(std::string_view data) = 0;
  virtual Status Finish() = 0;
};

// Makes the sink for one file entry; called on reader threads, possibly at
// the same time for different entries. A null sink discards the data.
using ZipSinkFactory = std::function<Result<std::unique_ptr<ZipEntrySink>>(const ZipEntryInfo&)>;

struct ZipReadOptions {
  int threads = 0;                  // 0: one per core, at most 4
  uint64_t hold_limit = 4ull << 20;  // larger entries stream
  // Counts the uncompressed bytes of each entry once it is checked (may be
  // null).
  Progress* progress = nullptr;
};

class ZipReader {
 public:
  // Opens the archive, reads its directory and checks that every file entry
  // is stored or Deflate-compressed without a password, then its layout
  // (see zip_layout.h). Errors name the path.
  static Result<std::unique_ptr<ZipReader>> Open(const std::string& path);
  ~ZipReader();

  const std::vector<ZipEntryInfo>& entries() const { return entries_; }

  // Reads every entry that is not a folder, checks it and hands its data to
  // the sink the factory makes for it. Stops taking new entries after the
  // first failure and gives the failure of the earliest entry in archive
  // order.
  Status ReadFiles(const ZipSinkFactory& factory, const ZipReadOptions& options = {}) const;

 private:
  ZipReader(std::string path, std::vector<ZipEntryInfo> entries);

  // Constant after construction.
  const std::string path_;
  const std::vector<ZipEntryInfo> entries_;
};

// Reads every file entry to its end, checking sizes and CRC-32. An archive
// without entries fails with "backup contains no files".
Status VerifyArchive(const std::string& path, const ZipReadOptions& options = {});

}  // namespace cobbleden

#endif  // COBBLEDEN_BACKUP_ZIP_READER_H_
