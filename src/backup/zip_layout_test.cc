// The layout rules for entries whose CRC-32 and sizes follow their data (a
// data descriptor), and the refusals of archives the reader cannot read,
// on archives written byte by byte.
#include "backup/zip_layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backup/deflate.h"
#include "backup/zip_reader.h"
#include "base/file_util.h"

namespace cobbleden {
namespace zip_layout_test {

void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xff);
  s += char((v >> 8) & 0xff);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xffff);
  Put16(s, v >> 16);
}
void Put64(std::string& s, uint64_t v) {
  Put32(s, uint32_t(v));
  Put32(s, uint32_t(v >> 32));
}

// How the first entry ("level.dat") is written; the second ("b.txt") is
// always a plain descriptor entry with zeros in its local header.
struct Layout {
  uint16_t flags = 0x0008;
  uint16_t method = 8;  // in both headers; the data is Deflate only for 8
  // Local header: CRC-32 and sizes zero, or the size filled in, or all
  // filled in; sizes as zip64 markers with a local zip64 field of zeros.
  bool local_size = false;
  bool local_all = false;
  bool zip64 = false;
  // The descriptor: present, with its signature, 8-byte sizes when zip64.
  bool descriptor = true;
  bool signature = true;
  uint32_t descriptor_crc_xor = 0;
  uint64_t descriptor_size_add = 0;
  std::optional<uint32_t> local_crc;      // in place of the right value
  std::optional<uint16_t> local_method;   // in the local header only
  std::optional<std::string> local_name;  // in the local header only
  int64_t directory_offset_shift = 0;     // added to the directory's offset
  std::string central_extra;
};

struct Written {
  std::string name, data, stored;
  uint16_t flags, method;
  uint32_t crc;
  uint64_t offset;
  std::string central_extra;
};

std::string Build(const Layout& l) {
  std::string out;
  std::vector<Written> written;
  auto add = [&](const std::string& name, const std::string& data, const Layout& e) {
    Written w{name, data, data, e.flags, e.method, Crc32(0, data), out.size(), e.central_extra};
    if (e.method == 8) {
      PieceDeflater d;
      std::string raw;
      w.stored = raw.substr(0, d.Compress(data, true, true, &raw));
    }
    const uint64_t csize = w.stored.size(), size = data.size();
    std::string local_extra;
    if (e.zip64) {
      Put16(local_extra, 1);
      Put16(local_extra, 16);
      Put64(local_extra, 0);
      Put64(local_extra, 0);
    }
    Put32(out, 0x04034b50);
    Put16(out, e.zip64 ? 45 : 20);
    Put16(out, e.flags);
    Put16(out, e.local_method.value_or(e.method));
    Put32(out, 0);  // time and date
    Put32(out, e.local_crc.value_or(e.local_all ? w.crc : 0));
    Put32(out, e.zip64 ? 0xFFFFFFFF : e.local_all ? uint32_t(csize) : 0);
    Put32(out, e.zip64 ? 0xFFFFFFFF : (e.local_all || e.local_size) ? uint32_t(size) : 0);
    const std::string local_name = e.local_name.value_or(name);
    Put16(out, uint32_t(local_name.size()));
    Put16(out, uint32_t(local_extra.size()));
    out += local_name + local_extra + w.stored;
    if (e.descriptor) {
      if (e.signature) Put32(out, 0x08074b50);
      Put32(out, w.crc ^ e.descriptor_crc_xor);
      if (e.zip64) {
        Put64(out, csize);
        Put64(out, size + e.descriptor_size_add);
      } else {
        Put32(out, uint32_t(csize));
        Put32(out, uint32_t(size + e.descriptor_size_add));
      }
    }
    w.offset = uint64_t(int64_t(w.offset) + e.directory_offset_shift);
    written.push_back(w);
  };
  add("level.dat", "level data, level data, level data\n", l);
  add("b.txt", "second entry", Layout{});

  const uint64_t directory = out.size();
  for (const Written& w : written) {
    Put32(out, 0x02014b50);
    Put16(out, (3 << 8) | 20);
    Put16(out, 20);
    Put16(out, w.flags);
    Put16(out, w.method);
    Put32(out, 0);
    Put32(out, w.crc);
    Put32(out, uint32_t(w.stored.size()));
    Put32(out, uint32_t(w.data.size()));
    Put16(out, uint32_t(w.name.size()));
    Put16(out, uint32_t(w.central_extra.size()));
    Put16(out, 0);  // comment
    Put16(out, 0);  // disk
    Put16(out, 0);  // internal attributes
    Put32(out, 0100644u << 16);
    Put32(out, uint32_t(w.offset));
    out += w.name + w.central_extra;
  }
  const uint64_t directory_size = out.size() - directory;
  Put32(out, 0x06054b50);
  Put32(out, 0);
  Put16(out, uint32_t(written.size()));
  Put16(out, uint32_t(written.size()));
  Put32(out, uint32_t(directory_size));
  Put32(out, uint32_t(directory));
  Put16(out, 0);
  return out;
}

// The WinZip AES field: AE-2, 256-bit, the data Deflate underneath.
std::string AesField() {
  std::string f;
  Put16(f, 0x9901);
  Put16(f, 7);
  Put16(f, 2);
  f += "AE";
  f += char(3);
  Put16(f, 8);
  return f;
}

TEST(ZipLayoutTest, DataDescriptorsAndUnreadableArchives) {
  const std::string disagree = "zip: the local header of level.dat does not match the archive's directory";
  const std::string descriptor = "zip: the data descriptor of level.dat does not match the archive's directory";
  struct Case {
    const char* what;
    Layout layout;
    std::string error;  // "" when the archive is sound
  };
  auto with = [](auto change) {
    Layout l;
    change(l);
    return l;
  };
  const std::vector<Case> cases = {
      {"zeros in the local header, signed descriptor", Layout{}, ""},
      {"zeros, descriptor without signature", with([](Layout& l) { l.signature = false; }), ""},
      {"only the size in the local header", with([](Layout& l) { l.local_size = true; }), ""},
      {"everything in the local header too", with([](Layout& l) { l.local_all = true; }), ""},
      {"zip64 markers and 8-byte descriptor sizes", with([](Layout& l) { l.zip64 = true; }), ""},
      {"zip64, descriptor without signature", with([](Layout& l) { l.zip64 = true, l.signature = false; }),
       ""},
      {"stored data", with([](Layout& l) { l.method = 0; }), ""},
      {"no descriptor after all", with([](Layout& l) { l.descriptor = false; }), ""},
      {"another name in the local header", with([](Layout& l) { l.local_name = "level.dau"; }), disagree},
      {"another method in the local header", with([](Layout& l) { l.local_method = 0; }), disagree},
      {"a wrong CRC-32 in the local header", with([](Layout& l) { l.local_crc = 1; }), disagree},
      {"the directory points past the local header",
       with([](Layout& l) { l.directory_offset_shift = 1; }), disagree},
      {"the descriptor's CRC-32 differs", with([](Layout& l) { l.descriptor_crc_xor = 1; }), descriptor},
      {"the descriptor's size differs", with([](Layout& l) { l.descriptor_size_add = 1; }), descriptor},
      {"the descriptor's zip64 size differs",
       with([](Layout& l) { l.zip64 = true, l.descriptor_size_add = 1ull << 32; }), descriptor},
      {"unsigned descriptor that differs",
       with([](Layout& l) { l.signature = false, l.descriptor_crc_xor = 1; }), descriptor},
      {"ZipCrypto", with([](Layout& l) { l.flags |= 1; }), kZipPasswordProtected},
      {"AES", with([](Layout& l) { l.method = 99, l.central_extra = AesField(); }), kZipPasswordProtected},
      {"Deflate64", with([](Layout& l) { l.method = 9; }), kZipDeflate64},
      {"BZip2", with([](Layout& l) { l.method = 12; }),
       "this archive uses a compression method the panel cannot unpack (BZip2); re-create the ZIP with ordinary "
       "Deflate"},
  };
  const std::string dir = MakeTempDir("cobbleden-zip-layout-test-").value();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/a.zip";
    ASSERT_TRUE(WriteFileDurably(path, Build(c.layout), 0644).ok());
    EXPECT_EQ(VerifyArchive(path).message(), c.error);
  }
  RemoveAll(dir).IgnoreError();
}

}  // namespace zip_layout_test
}  // namespace cobbleden
