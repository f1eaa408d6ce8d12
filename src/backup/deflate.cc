#include "backup/deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/strings.h"

namespace cobbleden {

namespace {

// Output chunk of the streaming inflater.
constexpr size_t kStreamChunk = 256 << 10;
// Pieces up to this size that are whole files go straight to the better
// libdeflate level; a trial would cost as much as the compression.
constexpr size_t kSmallPiece = 64 << 10;
// Zero runs shorter than this stay inside stored blocks.
constexpr size_t kMinZeroRun = 512;
// The trial compresses this much data, taken from four places.
constexpr size_t kTrialSpan = 16 << 10;
// Trial ratios: above kStoreAbove the data is stored; below kTextBelow it
// is text-like and worth the better level.
constexpr double kStoreAbove = 0.95;
constexpr double kTextBelow = 0.45;

}  // namespace

uint32_t Crc32(uint32_t crc, std::string_view data) {
  return libdeflate_crc32(crc, data.data(), data.size());
}

uint32_t Crc32Combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b) {
  // zlib's length type is a 32-bit long on some hosts (64-bit Windows).
  // Combining with a zero checksum only moves crc_a on by that many bytes,
  // so a long run is taken in steps that fit every host.
  constexpr uint64_t kStep = uint64_t(1) << 30;
  uLong crc = crc_a;
  while (length_b > kStep) {
    crc = crc32_combine(crc, 0, z_off_t(kStep));
    length_b -= kStep;
  }
  return uint32_t(crc32_combine(crc, crc_b, z_off_t(length_b)));
}

Status ZipChecksumError(std::string_view name) {
  return InvalidError("zip: checksum error in " + std::string(name));
}
Status ZipSizeError(std::string_view name) {
  return InvalidError("zip: " + std::string(name) + " does not have the size the archive records");
}
Status ZipDataError(std::string_view name) {
  return InvalidError("zip: invalid compressed data in " + std::string(name));
}

PieceDeflater::Zstream::Zstream(int level, int mem_level, int strategy) : z(std::make_unique<z_stream_s>()) {
  *z = z_stream_s{};
  // Out of memory is the only failure; it ends the process like any other
  // allocation failure.
  if (deflateInit2(z.get(), level, Z_DEFLATED, -MAX_WBITS, mem_level, strategy) != Z_OK) std::abort();
}

PieceDeflater::Zstream::~Zstream() { deflateEnd(z.get()); }

void PieceDeflater::Zstream::Deflate(std::string_view in, int flush, std::string* out, size_t* used) {
  deflateReset(z.get());
  z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z->avail_in = uInt(in.size());
  while (true) {
    const size_t want = in.size() + in.size() / 64 + (64 << 10);
    if (out->size() - *used < want) out->resize(*used + want);
    z->next_out = reinterpret_cast<Bytef*>(out->data() + *used);
    z->avail_out = uInt(out->size() - *used);
    uInt before = z->avail_out;
    int rc = deflate(z.get(), flush);
    *used += before - z->avail_out;
    if (rc == Z_STREAM_END) break;
    if (z->avail_in == 0 && z->avail_out != 0 && flush != Z_FINISH) break;
  }
}

PieceDeflater::PieceDeflater()
    : fast_(libdeflate_alloc_compressor(1)),
      better_(libdeflate_alloc_compressor(6)),
      packed_(1, 8, Z_DEFAULT_STRATEGY),
      stored_(0, 1, Z_DEFAULT_STRATEGY),
      zeros_(1, 1, Z_RLE) {}

PieceDeflater::~PieceDeflater() {
  libdeflate_free_compressor(fast_);
  libdeflate_free_compressor(better_);
}

double PieceDeflater::TrialRatio(std::string_view in, const std::vector<Run>& zero_runs) {
  trial_.clear();
  size_t n = in.size();
  for (size_t q = 0; q < 4; q++) {
    size_t pos = n * (2 * q + 1) / 8, want = kTrialSpan, r = 0;
    while (want > 0 && pos < n) {
      while (r < zero_runs.size() && zero_runs[r].end <= pos) r++;
      if (r < zero_runs.size() && zero_runs[r].begin <= pos) {
        pos = zero_runs[r].end;
        continue;
      }
      size_t limit = r < zero_runs.size() ? zero_runs[r].begin : n;
      size_t take = std::min(want, limit - pos);
      trial_.append(in.substr(pos, take));
      want -= take;
      pos += take;
    }
  }
  if (trial_.empty()) return 0;  // nothing but zeros
  std::string out(libdeflate_deflate_compress_bound(fast_, trial_.size()), '\0');
  size_t got = libdeflate_deflate_compress(fast_, trial_.data(), trial_.size(), out.data(), out.size());
  return got == 0 ? 1.0 : double(got) / double(trial_.size());
}

size_t PieceDeflater::Compress(std::string_view in, bool whole, bool last, std::string* out,
                               PieceMethod* method) {
  auto grow = [&](size_t n) {
    if (out->size() < n) out->resize(n);
  };
  PieceMethod unused;
  if (!method) method = &unused;
  *method = PieceMethod::kCompressed;
  if (whole && in.size() <= kSmallPiece) {
    grow(libdeflate_deflate_compress_bound(better_, in.size()));
    size_t n = libdeflate_deflate_compress(better_, in.data(), in.size(), out->data(), out->size());
    if (n != 0 && n < in.size()) return n;
  }

  // Zero runs, found a word at a time: a run worth coding holds many
  // aligned zero words, and other data almost never has one.
  runs_.clear();
  const size_t n = in.size();
  const char* p = in.data();
  size_t last_end = 0;
  for (size_t i = 0; i + 8 <= n;) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w != 0) {
      i += 8;
      continue;
    }
    size_t b = i;
    while (b > last_end && p[b - 1] == 0) b--;
    size_t e = i + 8;
    while (e + 8 <= n) {
      std::memcpy(&w, p + e, 8);
      if (w != 0) break;
      e += 8;
    }
    while (e < n && p[e] == 0) e++;
    if (e - b >= kMinZeroRun) {
      runs_.push_back({b, e});
      last_end = e;
    }
    i = e;
  }

  const double ratio = TrialRatio(in, runs_);
  size_t used = 0;
  if (ratio <= kStoreAbove) {
    if (whole) {
      libdeflate_compressor* c = ratio < kTextBelow ? better_ : fast_;
      grow(libdeflate_deflate_compress_bound(c, n));
      size_t got = libdeflate_deflate_compress(c, p, n, out->data(), out->size());
      if (got != 0) return got;
    }
    packed_.Deflate(in, last ? Z_FINISH : Z_SYNC_FLUSH, out, &used);
    return used;
  }

  // Stretches alternate between stored data and zero runs; the last one
  // ends the stream when the piece is the file's last.
  std::vector<std::pair<Run, bool>> stretches;  // (range, is zero run)
  size_t pos = 0;
  for (const Run& r : runs_) {
    if (r.begin > pos) stretches.push_back({{pos, r.begin}, false});
    stretches.push_back({r, true});
    pos = r.end;
  }
  if (pos < n || stretches.empty()) stretches.push_back({{pos, n}, false});
  for (size_t i = 0; i < stretches.size(); i++) {
    const auto& [range, zeros] = stretches[i];
    const int flush = last && i + 1 == stretches.size() ? Z_FINISH : Z_SYNC_FLUSH;
    (zeros ? zeros_ : stored_).Deflate(in.substr(range.begin, range.end - range.begin), flush, out, &used);
  }
  *method = PieceMethod::kStoredWithRuns;
  return used;
}

BufferInflater::BufferInflater() : d_(libdeflate_alloc_decompressor()) {}
BufferInflater::~BufferInflater() { libdeflate_free_decompressor(d_); }

Status BufferInflater::Inflate(std::string_view in, char* out, size_t out_size, std::string_view what) {
  size_t in_used = 0, out_len = 0;
  libdeflate_result r =
      libdeflate_deflate_decompress_ex(d_, in.data(), in.size(), out, out_size, &in_used, &out_len);
  if (r == LIBDEFLATE_INSUFFICIENT_SPACE) return ZipSizeError(what);
  if (r != LIBDEFLATE_SUCCESS) return ZipDataError(what);
  if (out_len != out_size) return ZipSizeError(what);
  if (in_used != in.size()) return ZipDataError(what);
  return Status::Ok();
}

StreamInflater::StreamInflater(std::string what, uint64_t expected_size)
    : what_(std::move(what)), expected_(expected_size), z_(std::make_unique<z_stream_s>()),
      buf_(kStreamChunk, '\0') {
  *z_ = z_stream_s{};
  ok_ = inflateInit2(z_.get(), -MAX_WBITS) == Z_OK;
}

StreamInflater::~StreamInflater() {
  if (ok_) inflateEnd(z_.get());
}

Status StreamInflater::Write(std::string_view in, const Sink& sink) {
  if (!ok_) return InternalError("inflate: out of memory");
  if (in.empty()) return Status::Ok();
  // Bytes after the end of the stream.
  if (ended_) return ZipDataError(what_);
  z_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z_->avail_in = uInt(in.size());
  do {
    z_->next_out = reinterpret_cast<Bytef*>(buf_.data());
    z_->avail_out = uInt(buf_.size());
    int rc = inflate(z_.get(), Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      ended_ = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return ZipDataError(what_);
    }
    size_t have = buf_.size() - z_->avail_out;
    produced_ += have;
    if (produced_ > expected_) return ZipSizeError(what_);
    if (have) TRY(sink(std::string_view(buf_.data(), have)));
    if (rc == Z_BUF_ERROR) break;  // needs more input
  } while (!ended_ && (z_->avail_in > 0 || z_->avail_out == 0));
  if (ended_ && z_->avail_in > 0) return ZipDataError(what_);
  return Status::Ok();
}

Status StreamInflater::Finish() {
  if (!ended_) return ZipDataError(what_);
  if (produced_ != expected_) return ZipSizeError(what_);
  return Status::Ok();
}

}  // namespace cobbleden
