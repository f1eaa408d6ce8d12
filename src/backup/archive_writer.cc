/*
 * Compresses a list of files into one ZIP archive: worker threads read and compress pieces while
 * the calling thread writes them. Workers take pieces under one mutex, each with a sequence number
 * and an output buffer, and leave results in a map keyed by that number. The writer walks the same
 * file list with its own cursor, so both sides arrive at the same numbering; it waits for each
 * number in turn and gives the buffer back. Workers must be stopped and joined before the pipeline
 * goes away, also after an error.
 */
#include "backup/archive_writer.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "backup/deflate.h"
#include "backup/zip_writer.h"
#include "base/file_util.h"
#include "platform/file_io.h"

namespace cobbleden {

namespace {

// Entries from this size on get zip64 room in their local header (the
// compressed form of data that does not shrink is slightly larger).
constexpr uint64_t kLargeEntry = 0xFF000000ull;

// One piece of one file, in archive order.
struct Piece {
  size_t file = 0;
  uint64_t offset = 0;
  size_t length = 0;
  bool first = false;
  bool last = false;
};

// Walks the files piece by piece.
class PieceCursor {
 public:
  explicit PieceCursor(const std::vector<ArchiveSource>& files) : files_(files) {}
  bool done() const { return file_ >= files_.size(); }
  // Call only while done() is false, as files_ is indexed unchecked. An empty file still yields
  // one piece, of length 0 and both first and last, so it gets its archive entry; a file of two
  // and a half pieces yields three.
  const Piece& peek() {
    const ArchiveSource& f = files_[file_];
    piece_.file = file_;
    piece_.offset = offset_;
    piece_.length = size_t(std::min<uint64_t>(f.size - offset_, kDeflatePiece));
    piece_.first = offset_ == 0;
    piece_.last = offset_ + piece_.length >= f.size;
    return piece_;
  }
  Piece next() {
    Piece p = peek();
    if (p.last) {
      file_++;
      offset_ = 0;
    } else {
      offset_ += p.length;
    }
    return p;
  }

 private:
  const std::vector<ArchiveSource>& files_;
  size_t file_ = 0;
  uint64_t offset_ = 0;
  Piece piece_;
};

struct Compressed {
  Status status;
  std::string buffer;  // from the pool; the data is its first `length` bytes
  size_t length = 0;
  uint32_t crc = 0;
};

// Opens the file anew for each piece, so workers share no descriptor. The loop copes with short
// reads by asking for the rest at the advanced offset.
Status ReadPiece(const ArchiveSource& f, const Piece& p, char* buf) {
  Result<int> opened = platform::OpenFile(f.path, platform::OpenMode::kReadNoFollow);
  if (!opened.ok()) return InternalError(opened.status().message());
  const int fd = *opened;
  size_t got = 0;
  while (got < p.length) {
    Result<size_t> n = platform::ReadAt(fd, f.path, buf + got, p.length - got, p.offset + got);
    if (!n.ok()) {
      platform::CloseFile(fd, f.path).IgnoreError();
      return n.status();
    }
    if (*n == 0) {
      platform::CloseFile(fd, f.path).IgnoreError();
      return InternalError("read " + f.path + ": the file shrank while it was being backed up");
    }
    got += *n;
  }
  platform::CloseFile(fd, f.path).IgnoreError();
  return Status::Ok();
}

class Pipeline {
 public:
  Pipeline(const std::vector<ArchiveSource>& files, size_t buffers, Progress* progress)
      : files_(files), progress_(progress), hand_out_(files) {
    pool_.resize(buffers);
  }

  // Runs on each worker thread.
  void Work() {
    PieceDeflater deflater;
    std::unique_ptr<char[]> in(new char[kDeflatePiece]);
    while (true) {
      Piece piece;
      size_t seq;
      Compressed result;
      {
        std::unique_lock lock(mu_);
        work_cv_.wait(lock, [&] { return stop_ || hand_out_.done() || !pool_.empty(); });
        if (stop_ || hand_out_.done()) return;
        // Piece, number and buffer are taken under one lock, so the lowest unwritten piece already
        // holds a buffer and the writer never waits for a piece that cannot get one.
        piece = hand_out_.next();
        seq = handed_++;
        result.buffer = std::move(pool_.back());
        pool_.pop_back();
      }
      result.status = ReadPiece(files_[piece.file], piece, in.get());
      if (result.status.ok()) {
        std::string_view data(in.get(), piece.length);
        result.crc = Crc32(0, data);
        result.length = deflater.Compress(data, piece.first && piece.last, piece.last, &result.buffer);
      }
      {
        std::lock_guard lock(mu_);
        // A failed piece is posted too; otherwise the writer would wait for its number forever.
        done_.emplace(seq, std::move(result));
      }
      done_cv_.notify_all();
    }
  }

  // Runs on the calling thread: writes pieces in order.
  Status Write(ZipWriter& zip) {
    PieceCursor order(files_);
    uint32_t crc = 0;
    for (size_t seq = 0; !order.done(); seq++) {
      const Piece piece = order.next();
      Compressed result;
      {
        std::unique_lock lock(mu_);
        done_cv_.wait(lock, [&] { return done_.count(seq) > 0; });
        auto it = done_.find(seq);
        result = std::move(it->second);
        done_.erase(it);
      }
      Status s = WritePiece(zip, piece, result, &crc);
      {
        std::lock_guard lock(mu_);
        pool_.push_back(std::move(result.buffer));
      }
      work_cv_.notify_one();
      TRY(s);
      ProgressAdd(progress_, piece.length);
    }
    return Status::Ok();
  }

  // Wakes workers still waiting for a buffer. One that is busy finishes its piece first and leaves
  // on its next pass.
  void Stop() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    work_cv_.notify_all();
  }

 private:
  Status WritePiece(ZipWriter& zip, const Piece& piece, const Compressed& result, uint32_t* crc) {
    TRY(result.status);
    const ArchiveSource& f = files_[piece.file];
    // The first piece opens the entry and starts the checksum; later ones are folded in by length,
    // which gives the whole file's CRC only because pieces arrive in order.
    if (piece.first) {
      ZipEntryHeader header;
      header.name = f.name;
      header.modified = f.modified;
      header.mode = 0100000 | (f.mode & 07777);  // a regular file, in the Unix mode the archive records
      header.large = f.size >= kLargeEntry;
      TRY(zip.BeginEntry(header));
      *crc = result.crc;
    } else {
      *crc = Crc32Combine(*crc, result.crc, piece.length);
    }
    TRY(zip.WriteRaw(std::string_view(result.buffer.data(), result.length)));
    // The piece lengths add up to f.size, because ReadPiece delivers the full length or fails.
    if (piece.last) TRY(zip.EndEntry(f.size, *crc));
    return Status::Ok();
  }

  // Constant after construction.
  const std::vector<ArchiveSource>& files_;
  Progress* const progress_;

  std::mutex mu_;
  std::condition_variable work_cv_;  // a buffer came back, or stop
  std::condition_variable done_cv_;  // a piece finished
  // Guarded by mu_.
  PieceCursor hand_out_;
  size_t handed_ = 0;
  bool stop_ = false;
  // Output buffers not in use. Each piece in flight holds one, so their
  // number bounds the pieces between reading and writing.
  std::vector<std::string> pool_;
  std::map<size_t, Compressed> done_;
};

}  // namespace

Status WriteArchive(int fd, const std::string& path, const std::vector<ArchiveSource>& files,
                    const ArchiveWriteOptions& options) {
  ZipWriter zip(fd, path);
  TRY(zip.Open());
  int threads = options.threads;
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1, and 16
  // cores become 4.
  if (threads <= 0) threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));

  // With 4 threads the default is 10 buffers.
  size_t buffers = options.pieces_in_flight > 0 ? size_t(options.pieces_in_flight) : size_t(2 * threads + 2);
  Pipeline pipeline(files, buffers, options.progress);
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; i++) workers.emplace_back([&] { pipeline.Work(); });
  // An error is held back until the workers are joined: destroying a joinable std::thread ends the
  // program, and they still use the pipeline by reference.
  Status written = pipeline.Write(zip);
  pipeline.Stop();
  for (auto& t : workers) t.join();
  TRY(written);
  return zip.Finish();
}

}  // namespace cobbleden
