/*
 * Turns an archive's directory into a list of entry descriptions, then reads the file entries in
 * parallel and checks their data on the way to the sinks. Open lists and vets the entries through
 * one libzip handle and closes it; ReadFiles opens the path again, so the file must still match
 * that list. Its threads take indexes from a shared counter and give each entry to an EntryWorker,
 * which pulls compressed bytes through RawReader and inflates them where needed. Failures meet
 * under one mutex, and the result is read after the threads are joined.
 */
#include "backup/zip_reader.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "backup/deflate.h"
#include "backup/zip_layout.h"
#include "platform/file_io.h"
#include "base/file_util.h"
#include "base/strings.h"

namespace cobbleden {

namespace {

constexpr uint16_t kExtendedTimestampId = 0x5455;
constexpr uint8_t kOpsysUnix = 3;
constexpr uint8_t kOpsysMacOSX = 19;
constexpr uint32_t kMsdosDir = 0x10;
constexpr uint32_t kMsdosReadOnly = 0x01;
constexpr size_t kReadChunk = 1 << 20;

Status OpenError(const std::string& path, int code) {
  if (code == ZIP_ER_NOZIP) return InvalidError("zip: not a valid zip file");
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  if (!text.empty()) text[0] = char(ToLower(text.substr(0, 1))[0]);
  return InternalError("open " + path + ": " + text);
}

Result<zip_t*> OpenHandle(const std::string& path) {
  // Opened here and handed to the library by descriptor, so that the path
  // goes through the host's own (wide on Windows) calls.
  ASSIGN_OR_RETURN(int fd, platform::OpenFile(path, platform::OpenMode::kRead));
  int code = 0;
  zip_t* za = zip_fdopen(fd, ZIP_RDONLY, &code);  // takes the descriptor on success
  if (!za) {
    // A failed zip_fdopen leaves the descriptor with the caller, so it is closed here.
    platform::CloseFile(fd, path).IgnoreError();
    return OpenError(path, code);
  }
  return za;
}

WallTime ExtendedTime(zip_t* za, uint64_t index) {
  // The central directory's copy of the field wins; the local header's is tried only when that one
  // is missing, too short or has no modification time.
  for (zip_flags_t where : {ZIP_FL_CENTRAL, ZIP_FL_LOCAL}) {
    zip_uint16_t len = 0;
    const zip_uint8_t* f = zip_file_extra_field_get_by_id(za, index, kExtendedTimestampId, 0, &len, where);
    // Bit 0 of the flags byte says a modification time follows as four little-endian bytes. For
    // example, 01 80 51 01 00 gives 0x00015180, 86400 seconds, one day after the epoch. The signed
    // cast keeps times before 1970 negative.
    if (f && len >= 5 && (f[0] & 1)) {
      int32_t secs = int32_t(uint32_t(f[1]) | uint32_t(f[2]) << 8 | uint32_t(f[3]) << 16 | uint32_t(f[4]) << 24);
      return FromTimespec(secs, 0);
    }
  }
  return kZeroTime;
}

// Mode bits and kind of an entry, the way the writer's host recorded them.
void FillMode(zip_t* za, ZipEntryInfo* e) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(za, e->index, 0, &opsys, &attr) != 0) attr = 0;
  uint32_t perms = 0;
  if (opsys == kOpsysUnix || opsys == kOpsysMacOSX) {
    // The high half of the attributes holds the Unix mode: 0x81A40000 gives 0100644, so
    // permissions 0644 and neither folder nor link.
    uint32_t unix_mode = attr >> 16;
    perms = unix_mode & 07777;
    // The file-type bits of a Unix mode: 040000 folder, 0120000 link.
    e->is_dir = (unix_mode & 0170000) == 0040000;
    e->is_symlink = (unix_mode & 0170000) == 0120000;
    // With no Unix mode recorded, the MS-DOS folder bit in the low half still decides.
    if (unix_mode == 0 && (attr & kMsdosDir)) e->is_dir = true;
  } else {
    e->is_dir = attr & kMsdosDir;
    perms = e->is_dir ? 0777 : (attr & kMsdosReadOnly) ? 0444 : 0666;
  }
  // A trailing slash outranks the recorded type, so such an entry is never treated as a link or
  // read as a file.
  if (EndsWith(e->name, "/")) {
    e->is_dir = true;
    e->is_symlink = false;
  }
  // Without any read, write or execute bit the entry gets ordinary defaults; special bits already
  // in perms stay.
  if ((perms & 0777) == 0) perms |= e->is_dir ? 0755 : 0644;
  e->mode = perms;
}

// Whether a file entry can be read at all: stored or Deflate, without a
// password.
Status CheckReadable(const ZipEntryInfo& e) {
  if (e.encrypted) return InvalidError(kZipPasswordProtected);
  switch (e.method) {
    case ZIP_CM_STORE:
    case ZIP_CM_DEFLATE: return Status::Ok();
    case 9: return InvalidError(kZipDeflate64);
    default: break;
  }
  // The name serves only the message; a method without one here, such as 97, shows as "method 97".
  std::string method;
  switch (e.method) {
    case 12: method = "BZip2"; break;
    case 14: method = "LZMA"; break;
    case 93: method = "Zstandard"; break;
    case 95: method = "XZ"; break;
    case 98: method = "PPMd"; break;
    default: method = StrFormat("method %d", int(e.method)); break;
  }
  return InvalidError("this archive uses a compression method the panel cannot unpack (" + method +
                      "); re-create the ZIP with ordinary Deflate");
}

// Reads one entry's compressed bytes in pieces.
class RawReader {
 public:
  // ZIP_FL_COMPRESSED makes libzip return the bytes without inflating them. A constructor cannot
  // return a Status, so the error text is kept and status() must be checked before Read, which
  // uses f_ unguarded. The entry is held by reference and must outlive the reader.
  RawReader(zip_t* za, const ZipEntryInfo& e) : e_(e) {
    f_ = zip_fopen_index(za, e.index, ZIP_FL_COMPRESSED);
    if (!f_) open_error_ = zip_error_strerror(zip_get_error(za));
  }
  ~RawReader() {
    if (f_) zip_fclose(f_);
  }
  Status status() const {
    if (f_) return Status::Ok();
    return InvalidError("zip: cannot open " + e_.name + ": " + ToLower(open_error_));
  }
  uint64_t left() const { return e_.compressed_size - done_; }
  // Fills buf with exactly n bytes (n <= left()).
  Status Read(char* buf, uint64_t n) {
    // zip_fread may give fewer bytes than asked, hence the loop. A return of 0 before n bytes
    // means the data ended earlier than the directory promised.
    uint64_t got = 0;
    while (got < n) {
      zip_int64_t r = zip_fread(f_, buf + got, n - got);
      if (r < 0) return InvalidError("zip: cannot read " + e_.name + ": " + ToLower(zip_file_strerror(f_)));
      if (r == 0) return ZipDataError(e_.name);
      got += uint64_t(r);
    }
    done_ += n;
    return Status::Ok();
  }

 private:
  const ZipEntryInfo& e_;
  zip_file_t* f_ = nullptr;
  std::string open_error_;
  uint64_t done_ = 0;
};

// Growable scratch memory that is never cleared.
class Scratch {
 public:
  // Growing drops the old contents and invalidates pointers from earlier calls; a smaller request
  // reuses the larger block.
  char* Get(size_t n) {
    if (n > cap_) {
      buf_.reset(new char[n]);
      cap_ = n;
    }
    return buf_.get();
  }

 private:
  std::unique_ptr<char[]> buf_;
  size_t cap_ = 0;
};

// Keeps one thread's inflater and buffers alive across entries, so they are not allocated anew for
// each. The handle is borrowed: ReadFiles discards it after the last Process call, when each
// RawReader has already closed its entry.
class EntryWorker {
 public:
  EntryWorker(zip_t* za, const ZipReadOptions& options) : za_(za), options_(options) {}

  Status Process(const ZipEntryInfo& e, ZipEntrySink* sink) {
    TRY(CheckReadable(e));
    RawReader raw(za_, e);
    TRY(raw.status());
    uint32_t crc = 0;
    // Used for stored and streamed entries, whose pieces reach the sink before the checksum is
    // known. A sink must therefore treat the data as provisional until Finish.
    auto deliver = [&](std::string_view data) -> Status {
      crc = Crc32(crc, data);
      return sink ? sink->Write(data) : Status::Ok();
    };
    if (e.method == ZIP_CM_STORE) {
      if (e.size != e.compressed_size) return ZipSizeError(e.name);
      char* buf = in_.Get(kReadChunk);
      while (raw.left() > 0) {
        uint64_t n = std::min<uint64_t>(raw.left(), kReadChunk);
        TRY(raw.Read(buf, n));
        TRY(deliver(std::string_view(buf, n)));
      }
    } else if (e.size <= options_.hold_limit && e.compressed_size <= options_.hold_limit) {
      // Asking for at least one byte gives a real buffer even when the size is 0.
      char* in = in_.Get(std::max<uint64_t>(e.compressed_size, 1));
      TRY(raw.Read(in, e.compressed_size));
      char* out = out_.Get(std::max<uint64_t>(e.size, 1));
      TRY(inflater_.Inflate(std::string_view(in, e.compressed_size), out, e.size, e.name));
      // The whole entry is in memory here, so the checksum is compared before the sink sees a
      // single byte.
      crc = Crc32(0, std::string_view(out, e.size));
      if (crc != e.crc) return ZipChecksumError(e.name);
      if (sink) TRY(sink->Write(std::string_view(out, e.size)));
    } else {
      StreamInflater inflater(e.name, e.size);
      char* buf = in_.Get(kReadChunk);
      while (raw.left() > 0) {
        uint64_t n = std::min<uint64_t>(raw.left(), kReadChunk);
        TRY(raw.Read(buf, n));
        TRY(inflater.Write(std::string_view(buf, n), deliver));
      }
      // Has to run after the last piece, since the loop above only feeds compressed input and does
      // not itself tell whether the stream ended.
      TRY(inflater.Finish());
    }
    // This is the deciding check for stored and streamed entries; progress and the sink's Finish
    // come after it so that neither counts a damaged entry.
    if (crc != e.crc) return ZipChecksumError(e.name);
    ProgressAdd(options_.progress, e.size);
    return sink ? sink->Finish() : Status::Ok();
  }

 private:
  zip_t* const za_;
  const ZipReadOptions& options_;
  BufferInflater inflater_;
  Scratch in_;
  Scratch out_;
};

}  // namespace

ZipReader::ZipReader(std::string path, std::vector<ZipEntryInfo> entries)
    : path_(std::move(path)), entries_(std::move(entries)) {}

ZipReader::~ZipReader() = default;

Result<std::unique_ptr<ZipReader>> ZipReader::Open(const std::string& path) {
  ASSIGN_OR_RETURN(zip_t * za, OpenHandle(path));
  std::vector<ZipEntryInfo> entries;
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; i++) {
    zip_stat_t st;
    zip_stat_init(&st);
    // ZIP_FL_ENC_RAW returns the name's bytes as stored, with no character set conversion.
    if (zip_stat_index(za, zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0) {
      // The message is built before zip_discard because its text belongs to the handle.
      Status s = InvalidError("zip: " + ToLower(zip_strerror(za)));
      zip_discard(za);
      return s;
    }
    ZipEntryInfo e;
    e.index = zip_uint64_t(i);
    e.name = st.name ? st.name : "";
    e.size = st.size;
    e.compressed_size = st.comp_size;
    e.crc = st.crc;
    e.method = st.comp_method;
    e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    FillMode(za, &e);
    // The extended timestamp is preferred because it counts UTC seconds, while the MS-DOS time is
    // local and moves in steps of two seconds.
    e.modified = ExtendedTime(za, e.index);
    if (e.modified == kZeroTime && (st.valid & ZIP_STAT_MTIME)) e.modified = FromTimespec(st.mtime, 0);
    entries.push_back(std::move(e));
  }
  zip_discard(za);
  // The handle is already closed, so these early returns leak nothing. Unsupported compression is
  // reported ahead of a layout error.
  for (const ZipEntryInfo& e : entries) {
    if (!e.is_dir) TRY(CheckReadable(e));
  }
  TRY(CheckZipLayout(path, entries));
  return std::unique_ptr<ZipReader>(new ZipReader(path, std::move(entries)));
}

Status ZipReader::ReadFiles(const ZipSinkFactory& factory, const ZipReadOptions& options) const {
  std::vector<const ZipEntryInfo*> files;
  for (const auto& e : entries_) {
    // The pointers stay valid because entries_ is constant for the reader's lifetime.
    if (!e.is_dir) files.push_back(&e);
  }
  if (files.empty()) return Status::Ok();
  int threads = options.threads;
  // hardware_concurrency may return 0, which the clamp raises to 1; 16 cores give 4. An explicit
  // thread count is not held to 4, but the next line limits it to the number of files.
  if (threads <= 0) threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  threads = int(std::min<size_t>(size_t(threads), files.size()));

  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mu;
  size_t first_failed = SIZE_MAX;  // guarded by mu
  Status first_error;              // guarded by mu
  // The lowest index wins whatever order failures arrive in. Indexes are handed out in ascending
  // order and a started entry runs to its end, so if entry 7 fails first and entry 5 is still
  // being read, a failure of 5 replaces it.
  auto fail = [&](size_t i, Status s) {
    std::lock_guard lock(mu);
    if (i < first_failed) {
      first_failed = i;
      first_error = std::move(s);
    }
    failed = true;
  };

  auto work = [&] {
    Result<zip_t*> za = OpenHandle(path_);
    // A thread that cannot open the archive has no entry to blame, so it reports index 0, ahead of
    // failures at later indexes.
    if (!za.ok()) return fail(0, za.status());
    EntryWorker worker(*za, options);
    while (!failed) {
      size_t i = next++;
      if (i >= files.size()) break;
      const ZipEntryInfo& e = *files[i];
      std::unique_ptr<ZipEntrySink> sink;
      if (factory) {
        Result<std::unique_ptr<ZipEntrySink>> made = factory(e);
        if (!made.ok()) {
          fail(i, made.status());
          break;
        }
        sink = std::move(made).value();
      }
      Status s = worker.Process(e, sink.get());
      if (!s.ok()) fail(i, std::move(s));
    }
    zip_discard(*za);
  };
  std::vector<std::thread> pool;
  // The calling thread does a share of the work too, so only threads - 1 are started.
  for (int t = 1; t < threads; t++) pool.emplace_back(work);
  work();
  // The threads use this function's locals by reference, so they must end before it returns; after
  // the joins first_error can be read without the lock.
  for (auto& t : pool) t.join();
  return first_error;
}

Status VerifyArchive(const std::string& path, const ZipReadOptions& options) {
  ASSIGN_OR_RETURN(std::unique_ptr<ZipReader> reader, ZipReader::Open(path));
  if (reader->entries().empty()) return InvalidError("backup contains no files");
  uint64_t total = 0;
  // Sums the same sizes that Process adds to the progress, so a complete run reaches the total
  // exactly.
  for (const ZipEntryInfo& e : reader->entries()) total += e.is_dir ? 0 : e.size;
  ProgressStep(options.progress, "Checking the archive", "bytes", total);
  // With no factory the sinks are null: data is still inflated and checked, then dropped.
  return reader->ReadFiles(nullptr, options);
}

}  // namespace cobbleden
