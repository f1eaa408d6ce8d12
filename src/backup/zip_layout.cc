#include "backup/zip_layout.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "base/strings.h"

namespace cobbleden {

namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint64_t kLocalHeaderSize = 30;
constexpr uint16_t kDataDescriptorFlag = 0x0008;
constexpr uint32_t kSeeZip64 = 0xFFFFFFFF;  // the real value is in the zip64 field

uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

Status Disagree(const std::string& name) {
  return InvalidError("zip: the local header of " + name + " does not match the archive's directory");
}

// The bytes an entry occupies: its local header up to the end of its data.
struct Extent {
  uint64_t begin = 0;
  uint64_t end = 0;
  const ZipEntryInfo* entry = nullptr;
};

class Unz {
 public:
  explicit Unz(const std::string& path) : f_(unzOpen64(path.c_str())) {}
  ~Unz() {
    if (f_) unzClose(f_);
  }
  unzFile get() const { return f_; }

 private:
  unzFile f_;
};

}  // namespace

Status CheckZipLayout(const std::string& path, const std::vector<ZipEntryInfo>& entries) {
  if (entries.empty()) return Status::Ok();
  Unz unz(path);
  if (!unz.get()) return InvalidError("zip: not a valid zip file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return InternalError("open " + path + ": cannot read");

  std::vector<Extent> extents;
  extents.reserve(entries.size());
  int step = unzGoToFirstFile(unz.get());
  for (const ZipEntryInfo& e : entries) {
    if (step != UNZ_OK) return InvalidError("zip: the archive's directory cannot be read");
    unz_file_info64 info{};
    std::string name(e.name.size() + 1, '\0');
    if (unzGetCurrentFileInfo64(unz.get(), &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.size_filename != e.name.size() || name.compare(0, e.name.size(), e.name) != 0) {
      return InvalidError("zip: the archive's directory cannot be read");
    }
    // Entries of other methods are refused when read; their bytes are
    // still counted below only when their header can be found.
    if (e.method == 0 || e.method == 8) {
      int method = 0, level = 0;
      // minizip compares the local header's method, sizes, CRC-32 and name
      // length with the directory's when it opens an entry.
      if (unzOpenCurrentFile2(unz.get(), &method, &level, 1) != UNZ_OK) return Disagree(e.name);
      const uint64_t data = unzGetCurrentFileZStreamPos64(unz.get());
      const int extra = unzGetLocalExtrafield(unz.get(), nullptr, 0);
      unzCloseCurrentFile(unz.get());
      const uint64_t overhead = kLocalHeaderSize + e.name.size() + uint64_t(std::max(extra, 0));
      if (extra < 0 || data < overhead) return Disagree(e.name);
      const uint64_t local = data - overhead;

      // The fixed fields and the name, read where minizip found them.
      std::string head(kLocalHeaderSize + e.name.size(), '\0');
      in.seekg(std::streamoff(local));
      if (!in.read(head.data(), std::streamsize(head.size()))) return Disagree(e.name);
      const auto* h = reinterpret_cast<const unsigned char*>(head.data());
      if (Le32(h) != kLocalHeaderSignature) return Disagree(e.name);
      if (Le16(h + 8) != e.method) return Disagree(e.name);
      if (std::string_view(head).substr(kLocalHeaderSize) != e.name) return Disagree(e.name);
      const uint32_t crc = Le32(h + 14), csize = Le32(h + 18), size = Le32(h + 22);
      const bool deferred = (Le16(h + 6) & kDataDescriptorFlag) && crc == 0 && csize == 0 && size == 0;
      if (!deferred) {
        if (crc != e.crc) return Disagree(e.name);
        if ((csize != kSeeZip64 && csize != e.compressed_size) || (size != kSeeZip64 && size != e.size)) {
          return Disagree(e.name);
        }
      }
      if (data + e.compressed_size < data) return Disagree(e.name);
      extents.push_back({local, data + e.compressed_size, &e});
    }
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
