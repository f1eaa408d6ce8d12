#include "backup/zip_layout.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/file_util.h"
#include "platform/file_io.h"

namespace cobbleden {

namespace {

// The fixed parts of a local header, a directory record and the end
// record, and the signatures that open the first two.
constexpr uint64_t kLocalHeaderSize = 30, kDirectoryRecordSize = 46, kEndRecordSize = 22;
constexpr uint32_t kLocalHeaderSignature = 0x04034b50, kDirectoryRecordSignature = 0x02014b50;
// The records that may directly follow an entry's data, when no data
// descriptor does: the next local header, the directory, the zip64 end
// record and the end record.
constexpr uint32_t kFollowingSignatures[] = {kLocalHeaderSignature, kDirectoryRecordSignature, 0x06064b50,
                                             0x06054b50};
// General-purpose flags: encrypted; sizes and CRC-32 follow the data.
constexpr uint16_t kEncryptedFlag = 0x0001, kDataDescriptorFlag = 0x0008;
// The data descriptor's optional signature, and the longest descriptor:
// signature, CRC-32 and two zip64 sizes.
constexpr uint32_t kDescriptorSignature = 0x08074b50;
constexpr size_t kLongestDescriptor = 4 + 4 + 8 + 8;
// The method of an AES-encrypted entry.
constexpr uint16_t kAesMethod = 99;
// The extra field of zip64 values, and what a fixed field holds when its
// value is there.
constexpr uint16_t kZip64FieldId = 0x0001;
constexpr uint32_t kInZip64Field = 0xFFFFFFFF;

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

uint16_t Le16(std::string_view b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
uint32_t Le32(std::string_view b, size_t at) { return uint32_t(Le16(b, at)) | uint32_t(Le16(b, at + 2)) << 16; }
uint64_t Le64(std::string_view b, size_t at) { return uint64_t(Le32(b, at)) | uint64_t(Le32(b, at + 4)) << 32; }

// The archive, opened through the host's own calls (wide paths on
// Windows); minizip reads it through the same descriptor.
struct Archive {
  int fd = -1;
  std::string path;
  uint64_t size = 0;
  uint64_t pos = 0;  // minizip's position
  bool failed = false;

  ~Archive() {
    if (fd >= 0) platform::CloseFile(fd, path).IgnoreError();
  }
};

bool ReadFully(Archive& in, uint64_t at, char* buf, size_t n) {
  while (n > 0) {
    Result<size_t> got = platform::ReadAt(in.fd, in.path, buf, n, at);
    if (!got.ok() || *got == 0) return false;
    buf += *got;
    at += *got;
    n -= *got;
  }
  return true;
}

bool ReadAt(Archive& in, uint64_t at, size_t n, std::string* out) {
  out->assign(n, '\0');
  return ReadFully(in, at, out->data(), n);
}

voidpf OpenArchive(voidpf opaque, const void*, int) { return opaque; }

uLong ReadArchive(voidpf, voidpf stream, void* buf, uLong size) {
  auto* a = static_cast<Archive*>(stream);
  const uint64_t n = a->pos >= a->size ? 0 : std::min<uint64_t>(size, a->size - a->pos);
  if (n > 0 && !ReadFully(*a, a->pos, static_cast<char*>(buf), size_t(n))) {
    a->failed = true;
    return 0;
  }
  a->pos += n;
  return uLong(n);
}

uLong WriteArchive(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T TellArchive(voidpf, voidpf stream) { return static_cast<Archive*>(stream)->pos; }

long SeekArchive(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* a = static_cast<Archive*>(stream);
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: a->pos = offset; break;
    case ZLIB_FILEFUNC_SEEK_CUR: a->pos += offset; break;
    case ZLIB_FILEFUNC_SEEK_END: a->pos = a->size + offset; break;
    default: return -1;
  }
  return 0;
}

int CloseArchive(voidpf, voidpf) { return 0; }

int ArchiveError(voidpf, voidpf stream) { return static_cast<Archive*>(stream)->failed ? 1 : 0; }

Status Disagree(const std::string& name) {
  return InvalidError("zip: the local header of " + name + " does not match the archive's directory");
}

Status DescriptorDisagrees(const std::string& name) {
  return InvalidError("zip: the data descriptor of " + name + " does not match the archive's directory");
}

// How many bytes the data descriptor that follows an entry's data (at
// `at`) takes: 0 when the next record starts right there instead. Writers
// that stream (to a pipe, or without seeking) put the CRC-32 and sizes
// there, with or without the descriptor's signature, and with 4- or 8-byte
// sizes; whichever form is there must give the directory's values.
Result<uint64_t> DescriptorLength(Archive& in, uint64_t at, const ZipEntryInfo& e) {
  const uint64_t room = at < in.size ? std::min<uint64_t>(in.size - at, kLongestDescriptor) : 0;
  std::string d;
  if (room > 0 && !ReadAt(in, at, size_t(room), &d)) return DescriptorDisagrees(e.name);
  const bool signature = d.size() >= 4 && Le32(d, 0) == kDescriptorSignature;
  // Without a signature first, then with one: the CRC-32 itself may look
  // like the signature.
  for (size_t skip : {size_t(0), size_t(4)}) {
    if (skip == 4 && !signature) break;
    if (d.size() >= skip + 12 && Le32(d, skip) == e.crc && Le32(d, skip + 4) == e.compressed_size &&
        Le32(d, skip + 8) == e.size) {
      return skip + 12;
    }
    if (d.size() >= skip + 20 && Le32(d, skip) == e.crc && Le64(d, skip + 4) == e.compressed_size &&
        Le64(d, skip + 12) == e.size) {
      return skip + 20;
    }
  }
  if (!signature && d.size() >= 4) {
    for (uint32_t next : kFollowingSignatures) {
      if (Le32(d, 0) == next) return 0;
    }
  }
  return DescriptorDisagrees(e.name);
}

// Where the directory record at `record` says its local header is: the
// fixed field, or the zip64 field that replaces it. Nothing when the
// record cannot be read.
std::optional<uint64_t> LocalHeaderOffset(Archive& in, uint64_t record, const ZipEntryInfo& e) {
  std::string fixed;
  if (!ReadAt(in, record, kDirectoryRecordSize, &fixed) || Le32(fixed, 0) != kDirectoryRecordSignature ||
      Le16(fixed, 28) != e.name.size()) {
    return std::nullopt;
  }
  const uint32_t offset = Le32(fixed, 42);
  if (offset != kInZip64Field) return offset;
  // The zip64 field holds, in order, each of the sizes and the offset that
  // the fixed fields mark as "in the zip64 field".
  std::string extra;
  if (!ReadAt(in, record + kDirectoryRecordSize + e.name.size(), Le16(fixed, 30), &extra)) return std::nullopt;
  for (size_t at = 0; at + 4 <= extra.size();) {
    const uint16_t id = Le16(extra, at), len = Le16(extra, at + 2);
    if (at + 4 + len > extra.size()) break;
    if (id == kZip64FieldId) {
      size_t slot = at + 4;
      if (Le32(fixed, 24) == kInZip64Field) slot += 8;
      if (Le32(fixed, 20) == kInZip64Field) slot += 8;
      if (slot + 8 > at + 4 + len) return std::nullopt;
      return Le64(extra, slot);
    }
    at += 4 + len;
  }
  return std::nullopt;
}

// The bytes an entry occupies: its local header up to the end of its data.
struct Extent {
  uint64_t begin = 0;
  uint64_t end = 0;
  const ZipEntryInfo* entry = nullptr;
};

class Unz {
 public:
  explicit Unz(Archive& archive) {
    zlib_filefunc64_def io{};
    io.zopen64_file = OpenArchive;
    io.zread_file = ReadArchive;
    io.zwrite_file = WriteArchive;
    io.ztell64_file = TellArchive;
    io.zseek64_file = SeekArchive;
    io.zclose_file = CloseArchive;
    io.zerror_file = ArchiveError;
    io.opaque = &archive;
    f_ = unzOpen2_64(archive.path.c_str(), &io);
  }
  ~Unz() {
    if (f_) unzClose(f_);
  }
  unzFile get() const { return f_; }

 private:
  unzFile f_ = nullptr;
};

}  // namespace

Status CheckZipLayout(const std::string& path, const std::vector<ZipEntryInfo>& entries) {
  if (entries.empty()) return Status::Ok();
  Archive in;
  in.path = path;
  ASSIGN_OR_RETURN(in.fd, platform::OpenFile(path, platform::OpenMode::kRead));
  ASSIGN_OR_RETURN(FileInfo info, StatPath(path));
  in.size = info.size;
  const uint64_t file_size = in.size;

  // Every entry takes at least its local header, name and data before the
  // directory, and its directory record after: an archive smaller than
  // that uses some bytes twice.
  uint64_t need = kEndRecordSize;
  for (const ZipEntryInfo& e : entries) {
    need = SaturatingAdd(need, kLocalHeaderSize + kDirectoryRecordSize + 2 * uint64_t(e.name.size()));
    need = SaturatingAdd(need, e.compressed_size);
  }
  if (need > file_size) return InvalidError("zip: entries overlap (the archive is smaller than its entries)");

  // minizip walks the directory and says where each record starts; the
  // record's fixed fields say where its local header is.
  Unz unz(in);
  if (!unz.get()) return InvalidError("zip: not a valid zip file");
  std::vector<Extent> extents;
  extents.reserve(entries.size());
  int step = unzGoToFirstFile(unz.get());
  std::string head;
  for (const ZipEntryInfo& e : entries) {
    if (step != UNZ_OK) return InvalidError("zip: the archive's directory cannot be read");
    const std::optional<uint64_t> local = LocalHeaderOffset(in, unzGetOffset64(unz.get()), e);
    if (!local) return InvalidError("zip: the archive's directory cannot be read");

    if (!ReadAt(in, *local, kLocalHeaderSize + e.name.size(), &head)) return Disagree(e.name);
    const uint16_t flags = Le16(head, 6), method = Le16(head, 8);
    if (Le32(head, 0) == kLocalHeaderSignature && ((flags & kEncryptedFlag) || method == kAesMethod)) {
      return InvalidError(kZipPasswordProtected);
    }
    if (Le32(head, 0) != kLocalHeaderSignature || method != e.method || Le16(head, 26) != e.name.size() ||
        std::string_view(head).substr(kLocalHeaderSize) != e.name) {
      return Disagree(e.name);
    }
    // A local field is either the directory's value or, for sizes, marks
    // the local zip64 field. When the CRC-32 and sizes follow the data,
    // the local fields may also be zero (writers fill in none, or only the
    // size), and the data descriptor must agree with the directory.
    const uint32_t crc = Le32(head, 14), csize = Le32(head, 18), size = Le32(head, 22);
    const bool deferred = flags & kDataDescriptorFlag;
    auto agrees = [&](uint32_t local, uint64_t directory, bool zip64_marker) {
      return local == directory || (zip64_marker && local == kInZip64Field) || (deferred && local == 0);
    };
    if (!agrees(crc, e.crc, false) || !agrees(csize, e.compressed_size, true) || !agrees(size, e.size, true)) {
      return Disagree(e.name);
    }
    const uint64_t data = *local + kLocalHeaderSize + e.name.size() + Le16(head, 28);
    uint64_t end = SaturatingAdd(data, e.compressed_size);
    if (deferred) {
      ASSIGN_OR_RETURN(uint64_t descriptor, DescriptorLength(in, end, e));
      end = SaturatingAdd(end, descriptor);
    }
    extents.push_back({*local, end, &e});
    step = unzGoToNextFile(unz.get());
  }

  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
  for (size_t i = 1; i < extents.size(); i++) {
    if (extents[i].begin < extents[i - 1].end) {
      return InvalidError("zip: entries " + extents[i - 1].entry->name + " and " + extents[i].entry->name + " overlap");
    }
  }
  return Status::Ok();
}

}  // namespace cobbleden
