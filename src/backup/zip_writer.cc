#include "backup/zip_writer.h"

#include <minizip/zip.h>

#include <ctime>

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/calendar.h"
#include "platform/file_io.h"
#include "platform/file_sync.h"

namespace cobbleden {

namespace {

// Disk writes are started in the background every this many bytes, so the
// final flush of the archive has little left to do.
constexpr uint64_t kWritebackStep = 8ull << 20;

constexpr uint16_t kExtendedTimestampId = 0x5455;
// "Version made by": Unix (3) in the high byte, ZIP 2.0 in the low byte,
// so readers apply the permission bits in the external attributes.
constexpr uLong kMadeByUnix = (3u << 8) | 20u;
// General purpose flag bit 11: the name is UTF-8.
constexpr uLong kFlagUtf8 = 1u << 11;

// Whether s is valid UTF-8; *ascii tells whether it is plain ASCII.
bool IsValidUtf8(std::string_view s, bool* ascii) {
  *ascii = true;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      i++;
      continue;
    }
    *ascii = false;
    size_t more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    if (more == 0 || i + more >= s.size()) return false;
    for (size_t k = 1; k <= more; k++) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

// MS-DOS date and time in the local zone, clamped to the range the format
// can hold (1980 to 2107).
uLong DosDateTime(WallTime t) {
  if (t == kZeroTime) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  long offset = 0;
  const std::tm tm = platform::LocalCalendar(int64_t(std::chrono::system_clock::to_time_t(t)), &offset);
  if (tm.tm_year < 80) {
    return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  }
  if (tm.tm_year > 207) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  return (uLong(tm.tm_year - 80) << 25) | (uLong(tm.tm_mon + 1) << 21) | (uLong(tm.tm_mday) << 16) |
         (uLong(tm.tm_hour) << 11) | (uLong(tm.tm_min) << 5) | uLong(tm.tm_sec / 2);
}

// The extended timestamp extra field with the modification time only, or
// nothing when the time does not fit its 32-bit seconds.
std::string ExtendedTimestamp(WallTime t) {
  if (t == kZeroTime) return {};
  int64_t secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  if (secs < INT32_MIN || secs > INT32_MAX) return {};
  std::string f;
  auto put16 = [&](uint16_t v) { f.push_back(char(v & 0xFF)); f.push_back(char(v >> 8)); };
  put16(kExtendedTimestampId);
  put16(5);
  f.push_back(char(1));  // flags: modification time present
  uint32_t u = uint32_t(int32_t(secs));
  for (int i = 0; i < 4; i++) f.push_back(char((u >> (8 * i)) & 0xFF));
  return f;
}

}  // namespace

struct ZipWriter::Sink {
  int fd = -1;
  std::string path;
  uint64_t pos = 0;
  uint64_t end = 0;
  uint64_t flushed_to = 0;
  int err = 0;     // non-zero after a failed write
  Status failure;  // the first failed write
};

namespace {

voidpf OpenSink(voidpf opaque, const void*, int) { return opaque; }

uLong ReadSink(voidpf, voidpf, void*, uLong) { return 0; }

uLong WriteSink(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* s = static_cast<ZipWriter::Sink*>(stream);
  Status written = platform::WriteAt(s->fd, s->path, std::string_view(static_cast<const char*>(buf), size), s->pos);
  if (!written.ok()) {
    if (!s->err) {
      s->err = 1;
      s->failure = written;
    }
    return 0;
  }
  s->pos += size;
  if (s->pos > s->end) s->end = s->pos;
  if (s->end - s->flushed_to >= kWritebackStep) {
    platform::StartWriteback(s->fd, s->flushed_to, s->end - s->flushed_to);
    s->flushed_to = s->end;
  }
  return size;
}

ZPOS64_T TellSink(voidpf, voidpf stream) { return static_cast<ZipWriter::Sink*>(stream)->pos; }

long SeekSink(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<ZipWriter::Sink*>(stream);
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: s->pos = offset; break;
    case ZLIB_FILEFUNC_SEEK_CUR: s->pos += offset; break;
    case ZLIB_FILEFUNC_SEEK_END: s->pos = s->end + offset; break;
    default: return -1;
  }
  return 0;
}

int CloseSink(voidpf, voidpf) { return 0; }

int ErrorSink(voidpf, voidpf stream) { return static_cast<ZipWriter::Sink*>(stream)->err; }

}  // namespace

ZipWriter::ZipWriter(int fd, std::string path) : path_(std::move(path)), sink_(std::make_unique<Sink>()) {
  sink_->fd = fd;
  sink_->path = path_;
}

ZipWriter::~ZipWriter() {
  if (zip_) zipClose(static_cast<zipFile>(zip_), nullptr);
}

Status ZipWriter::Fail(const char* what, int rc) {
  if (sink_->err) return sink_->failure;
  return InternalError(StrFormat("%s %s: zip error %d", what, path_.c_str(), rc));
}

Status ZipWriter::Open() {
  zlib_filefunc64_def io{};
  io.zopen64_file = OpenSink;
  io.zread_file = ReadSink;
  io.zwrite_file = WriteSink;
  io.ztell64_file = TellSink;
  io.zseek64_file = SeekSink;
  io.zclose_file = CloseSink;
  io.zerror_file = ErrorSink;
  io.opaque = sink_.get();
  zip_ = zipOpen2_64(path_.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
  if (!zip_) return Fail("create", 0);
  return Status::Ok();
}

Status ZipWriter::BeginEntry(const ZipEntryHeader& header) {
  zip_fileinfo info{};
  info.dosDate = DosDateTime(header.modified);
  info.external_fa = uLong(header.mode) << 16;
  const std::string extra = ExtendedTimestamp(header.modified);
  bool ascii = true;
  uLong flags = IsValidUtf8(header.name, &ascii) && !ascii ? kFlagUtf8 : 0;
  int rc = zipOpenNewFileInZip4_64(static_cast<zipFile>(zip_), header.name.c_str(), &info,
                                   extra.empty() ? nullptr : extra.data(), uInt(extra.size()),
                                   extra.empty() ? nullptr : extra.data(), uInt(extra.size()),
                                   nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, /*raw=*/1, -MAX_WBITS,
                                   DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, flags,
                                   header.large ? 1 : 0);
  if (rc != ZIP_OK) return Fail("add entry to", rc);
  return Status::Ok();
}

Status ZipWriter::WriteRaw(std::string_view deflated) {
  while (!deflated.empty()) {
    unsigned n = deflated.size() > (1u << 30) ? (1u << 30) : unsigned(deflated.size());
    int rc = zipWriteInFileInZip(static_cast<zipFile>(zip_), deflated.data(), n);
    if (rc != ZIP_OK) return Fail("write", rc);
    deflated.remove_prefix(n);
  }
  return Status::Ok();
}

Status ZipWriter::EndEntry(uint64_t uncompressed_size, uint32_t crc32) {
  int rc = zipCloseFileInZipRaw64(static_cast<zipFile>(zip_), uncompressed_size, crc32);
  if (rc != ZIP_OK) return Fail("finish entry in", rc);
  entries_++;
  return Status::Ok();
}

Status ZipWriter::Finish() {
  // The central directory goes where the last entry ended.
  const uint64_t directory_at = sink_->end;
  int rc = zipClose(static_cast<zipFile>(zip_), nullptr);
  zip_ = nullptr;
  if (rc != ZIP_OK) return Fail("finish", rc);
  if (entries_ < 0xFFFF || directory_at >= 0xFFFFFFFFull) return Status::Ok();
  return AddZip64EndRecords(directory_at);
}

// minizip 1.1 (as Debian 12 ships it) writes the zip64 end records only
// when the central directory lies past 4 GiB; with 65,535 entries or more
// below that, its end record says 0xFFFF entries and nothing says the real
// number, which unzip and libzip refuse. Later minizip releases write the
// zip64 records in this case too; until then the panel replaces the end
// record with the same three records they write (APPNOTE 4.3.14-4.3.16).
Status ZipWriter::AddZip64EndRecords(uint64_t directory_at) {
  constexpr uint64_t kEndRecordSize = 22;  // minizip writes no comment
  if (sink_->end < directory_at + kEndRecordSize) return InternalError("finish " + path_ + ": no end record");
  const uint64_t end_record_at = sink_->end - kEndRecordSize;
  const uint64_t directory_size = end_record_at - directory_at;
  std::string out;
  auto put = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(char((v >> (8 * i)) & 0xFF));
  };
  // Zip64 end of central directory record.
  put(0x06064b50, 4);
  put(44, 8);  // size of the rest of this record
  put((3u << 8) | 45, 2);
  put(45, 2);
  put(0, 4);
  put(0, 4);
  put(entries_, 8);
  put(entries_, 8);
  put(directory_size, 8);
  put(directory_at, 8);
  // Zip64 end of central directory locator.
  put(0x07064b50, 4);
  put(0, 4);
  put(end_record_at, 8);
  put(1, 4);
  // End of central directory record pointing at the zip64 one.
  put(0x06054b50, 4);
  put(0, 2);
  put(0, 2);
  put(0xFFFF, 2);
  put(0xFFFF, 2);
  put(directory_size, 4);
  put(directory_at, 4);
  put(0, 2);
  sink_->pos = end_record_at;
  if (WriteSink(nullptr, sink_.get(), out.data(), uLong(out.size())) != out.size()) {
    return sink_->failure;
  }
  return Status::Ok();
}

uint64_t ZipWriter::bytes_written() const { return sink_->end; }

}  // namespace cobbleden
