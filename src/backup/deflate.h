// Raw Deflate (RFC 1951) for archive entries, and the CRC-32 that ZIP
// records beside it.
//
// Compression works on pieces: a file is cut into pieces of at most
// kDeflatePiece bytes that are compressed independently (on any thread) and
// concatenated in order. Every piece but a file's last ends with a sync
// flush, so the pieces join into one valid Deflate stream, as pigz does.
// Each piece gets the treatment its data calls for, judged by a quick trial:
//   - data that shrinks is compressed (libdeflate when the piece is the
//     whole file, zlib otherwise);
//   - data that barely shrinks (region payloads, jars, images) is kept in
//     stored blocks, while its long runs of zero bytes (the padding of
//     region files and databases) are run-length coded. Matching such data
//     costs far more than it saves.
// Whatever the choice, the result is a standard Deflate stream.
#ifndef COBBLEDEN_BACKUP_DEFLATE_H_
#define COBBLEDEN_BACKUP_DEFLATE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

struct libdeflate_compressor;
struct libdeflate_decompressor;
struct z_stream_s;

namespace cobbleden {

// Largest piece a file is cut into for compression.
inline constexpr size_t kDeflatePiece = 4 << 20;

uint32_t Crc32(uint32_t crc, std::string_view data);
// The CRC-32 of A followed by B, from the CRC-32s of both and B's length.
uint32_t Crc32Combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b);

// How a piece was compressed (for tests and measurements).
enum class PieceMethod { kCompressed, kStoredWithRuns };

// Compresses pieces. One per thread.
class PieceDeflater {
 public:
  PieceDeflater();
  ~PieceDeflater();
  PieceDeflater(const PieceDeflater&) = delete;
  PieceDeflater& operator=(const PieceDeflater&) = delete;

  // Compresses one piece into the start of *out, which grows as needed but
  // never shrinks (so buffers can be reused without clearing them), and
  // gives the compressed length. `last` ends the stream; `whole` says the
  // piece is the entire file.
  size_t Compress(std::string_view in, bool whole, bool last, std::string* out,
                  PieceMethod* method = nullptr);

 private:
  struct Run {
    size_t begin, end;
  };
  // A zlib stream, reset for each run of data it compresses.
  struct Zstream {
    Zstream(int level, int mem_level, int strategy);
    ~Zstream();
    // Compresses `in` as a stream of its own, ending with `flush`
    // (Z_SYNC_FLUSH leaves it open and byte-aligned, Z_FINISH ends it), and
    // appends the output at out[*used...], growing *out as needed.
    void Deflate(std::string_view in, int flush, std::string* out, size_t* used);

    std::unique_ptr<z_stream_s> z;
    bool ready = false;
  };

  double TrialRatio(std::string_view in, const std::vector<Run>& zero_runs);

  libdeflate_compressor* fast_ = nullptr;    // level 1: trials
  libdeflate_compressor* better_ = nullptr;  // level 6: text-like files
  // Pieces of data that shrinks (level 1, every piece but a file's last, as
  // libdeflate cannot leave a stream open).
  Zstream packed_;
  // Stored stretches and run-length coded zero runs, each compressed as a
  // byte-aligned stream of its own: switching parameters inside one zlib
  // stream costs a pass over its tables every time, and a region file has
  // a zero run every few kilobytes.
  Zstream stored_;
  Zstream zeros_;
  std::vector<Run> runs_;
  std::string trial_;
};

// libdeflate decompression of whole buffers. One per thread.
class BufferInflater {
 public:
  BufferInflater();
  ~BufferInflater();
  BufferInflater(const BufferInflater&) = delete;
  BufferInflater& operator=(const BufferInflater&) = delete;

  // Decompresses a complete Deflate stream that must give exactly out_size
  // bytes. Fails (kInvalid, naming `what`) on damaged data, on more or less
  // output than that, and on compressed bytes left over after the stream.
  Status Inflate(std::string_view in, char* out, size_t out_size, std::string_view what);

 private:
  libdeflate_decompressor* d_;
};

// zlib streaming decompression for entries too large to hold.
class StreamInflater {
 public:
  using Sink = std::function<Status(std::string_view)>;

  // what names the entry in error messages; expected_size is what the
  // archive records (more output than that is an error at once).
  StreamInflater(std::string what, uint64_t expected_size);
  ~StreamInflater();
  StreamInflater(const StreamInflater&) = delete;
  StreamInflater& operator=(const StreamInflater&) = delete;

  // Feeds compressed bytes; the decompressed ones go to sink.
  Status Write(std::string_view in, const Sink& sink);
  // After the last compressed byte: the stream must have ended exactly
  // there with the expected size.
  Status Finish();

 private:
  const std::string what_;
  const uint64_t expected_;
  std::unique_ptr<z_stream_s> z_;
  std::string buf_;
  bool ok_ = false;
  bool ended_ = false;
  uint64_t produced_ = 0;
};

// Error texts shared by the readers (kInvalid).
Status ZipChecksumError(std::string_view name);
Status ZipSizeError(std::string_view name);
Status ZipDataError(std::string_view name);

}  // namespace cobbleden

#endif  // COBBLEDEN_BACKUP_DEFLATE_H_
