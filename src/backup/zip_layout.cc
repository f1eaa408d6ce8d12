#include "backup/zip_layout.h"

#include <minizip/unzip.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <string_view>

namespace cobbleden {

namespace {

// Fixed sizes of the format's records.
constexpr uint64_t kLocalHeaderSize = 30;
constexpr uint64_t kDirectoryRecordSize = 46;
constexpr uint64_t kEndRecordSize = 22;

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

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
  // libzip's stricter opening reads every local header and compares it
  // with the directory: name, method, sizes, CRC-32 and time. It also
  // refuses two entries of one name, which the callers refuse themselves
  // with a message of their own (or accept, when they only read): those
  // archives get the checks below only.
  std::set<std::string_view> names;
  bool duplicates = false;
  for (const ZipEntryInfo& e : entries) duplicates = !names.insert(e.name).second || duplicates;
  if (!duplicates) {
    int code = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za) return InvalidError("zip: the archive's directory and the local headers of its entries disagree");
    zip_discard(za);
  }

  // Every entry takes at least its local header, name and data before the
  // directory, and its directory record after: an archive smaller than
  // that uses some bytes twice.
  uint64_t need = kEndRecordSize;
  for (const ZipEntryInfo& e : entries) {
    need = SaturatingAdd(need, kLocalHeaderSize + kDirectoryRecordSize + 2 * uint64_t(e.name.size()));
    need = SaturatingAdd(need, e.compressed_size);
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return InternalError("open " + path + ": cannot read");
  if (need > uint64_t(in.tellg())) return InvalidError("zip: entries overlap (the archive is smaller than its entries)");

  // Which entries overlap, from where minizip finds each entry's data.
  // (minizip does not read zip64 fields on this host: entries whose header
  // lies past 4 GiB are left to the checks above.)
  Unz unz(path);
  if (!unz.get()) return Status::Ok();
  std::vector<Extent> extents;
  extents.reserve(entries.size());
  int step = unzGoToFirstFile(unz.get());
  for (const ZipEntryInfo& e : entries) {
    if (step != UNZ_OK) break;
    int method = 0, level = 0;
    if (unzOpenCurrentFile2(unz.get(), &method, &level, 1) == UNZ_OK) {
      const uint64_t data = unzGetCurrentFileZStreamPos64(unz.get());
      const int extra = unzGetLocalExtrafield(unz.get(), nullptr, 0);
      const uint64_t overhead = kLocalHeaderSize + e.name.size() + uint64_t(std::max(extra, 0));
      if (data >= overhead) extents.push_back({data - overhead, SaturatingAdd(data, e.compressed_size), &e});
      unzCloseCurrentFile(unz.get());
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
