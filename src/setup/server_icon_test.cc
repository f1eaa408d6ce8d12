/*
 * Tests the icon code from the inside out: base64 first, then the PNG header reader, then saving
 * and reading a whole icon. The images are put together in memory: Png joins the signature to
 * pieces from Chunk, which frames its data with a length and a CRC, so a test can damage one field
 * and leave the rest well formed. None of them holds image data, so they satisfy the header checks
 * without being real pictures. The tests that save an icon each work in a temporary folder of
 * their own.
 */
#include "setup/server_icon.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/file_util.h"

namespace cobbleden {
namespace {

// PNG stores its integers with the high byte first: 64 becomes 00 00 00 40. The braces build the
// string from a list of characters, so zero bytes are kept.
std::string Be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16 & 0xff), char(v >> 8 & 0xff), char(v & 0xff)};
}

// The length counts the data alone, while the CRC covers type and data but not the length.
std::string Chunk(const std::string& type, const std::string& data) {
  std::string td = type + data;
  uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(td.data()), uInt(td.size())));
  return Be32(uint32_t(data.size())) + td + Be32(crc);
}

// A PNG header (signature, IHDR and optional further chunks), enough for the
// header checks; the image data is not looked at.
std::string Png(uint32_t w, uint32_t h, uint8_t depth = 8, uint8_t color = 6, const std::string& more = "") {
  // 4 + 4 + 5 = 13 bytes, the fixed size of IHDR; the last three are compression, filter and
  // interlace, all 0.
  std::string ihdr = Be32(w) + Be32(h) + std::string{char(depth), char(color), 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + more + Chunk("IEND", "");
}

TEST(Base64Test, StrictStandardAlphabet) {
  EXPECT_EQ(DecodeBase64(""), "");
  EXPECT_EQ(DecodeBase64("TWFu"), "Man");
  EXPECT_EQ(DecodeBase64("TWE="), "Ma");
  EXPECT_EQ(DecodeBase64("TQ=="), "M");
  EXPECT_EQ(DecodeBase64("+/+/"), "\xfb\xff\xbf");
  // "TWF*" and "TQ=\n" have a length divisible by four, so a length check alone would let them
  // through.
  for (const char* bad : {"TWE", "TQ=", "T===", "====", "TQ==TWFu", "TW=u", "-_-_", "TW Fu", "TWFu\n", "TWF*",
                          "TQ=\n"}) {
    EXPECT_FALSE(DecodeBase64(bad).has_value()) << bad;
  }
  // Covers each byte value, NUL included; 256 = 3 * 85 + 1, so the text also ends in "==".
  std::string bytes;
  for (int i = 0; i < 256; i++) bytes.push_back(char(i));
  EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes);
  for (auto [plain, encoded] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"\xfb\xff\xbf", "+/+/"}}) {
    EXPECT_EQ(EncodeBase64(plain), encoded) << encoded;
  }
}

TEST(PngHeaderTest, ReadsDimensionsOfWellFormedHeaders) {
  std::optional<PngSize> s = ReadPngSize(Png(64, 48));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->width, 64u);
  EXPECT_EQ(s->height, 48u);
  // Paletted: the palette must come before the image data.
  EXPECT_TRUE(ReadPngSize(Png(64, 64, 8, 3, Chunk("tEXt", "a\0b") + Chunk("PLTE", "abcdef"))).has_value());
  EXPECT_TRUE(ReadPngSize(Png(64, 64, 16, 0)).has_value());
}

TEST(PngHeaderTest, RefusesMalformedHeaders) {
  std::string good = Png(64, 64);
  std::string bad_crc = good;
  // Byte 29 is the first of the IHDR CRC: signature 8, length 4, type 4, data 13.
  bad_crc[29] ^= 1;
  std::string lying_length = good;
  lying_length[11] = 14;  // IHDR claims 14 bytes
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"signature only", good.substr(0, 8)},
      {"truncated IHDR", good.substr(0, 20)},
      {"JPEG", "\xff\xd8\xff\xe0" + good.substr(4)},
      {"CRC mismatch", bad_crc},
      {"IHDR length lies", lying_length},
      {"zero width", Png(0, 64)},
      {"width over 2^31", Png(0x80000000u, 64)},
      {"bad depth for RGBA", Png(64, 64, 4, 6)},
      {"unknown colour type", Png(64, 64, 8, 5)},
      {"paletted without palette", Png(64, 64, 8, 3)},
      {"palette too big for depth", Png(64, 64, 1, 3, Chunk("PLTE", "abcdefghi"))},
      {"palette not in threes", Png(64, 64, 8, 3, Chunk("PLTE", "abcd"))},
      {"first chunk not IHDR", std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("tEXt", "x") + good.substr(8)},
  };
  // Apart from the empty input, each case starts from well-formed pieces and breaks something
  // specific; three palette entries, for example, are one more than depth 1 can index.
  for (const Case& c : cases) EXPECT_FALSE(ReadPngSize(c.bytes).has_value()) << c.what;
}

TEST(ServerIconTest, DataUrlChecksInOrderAndNothingWrittenOnRefusal) {
  std::string dir = MakeTempDir("cobbleden-icon-").value();
  const std::string prefix = "data:image/png;base64,";
  struct Case {
    std::string url;
    const char* error;
  } cases[] = {
      {"data:image/jpeg;base64," + EncodeBase64("\xff\xd8\xff"), "server icon must be a PNG image"},
      {"DATA:image/png;base64," + EncodeBase64(Png(64, 64)), "server icon must be a PNG image"},
      {prefix + "not base64!", "server icon data is not valid base64"},
      {prefix + EncodeBase64(Png(64, 64)).substr(1), "server icon data is not valid base64"},
      {prefix, "server icon must be smaller than 256 KB"},
      {prefix + EncodeBase64(Png(64, 64) + std::string(kMaxServerIconBytes, '\0')),
       "server icon must be smaller than 256 KB"},
      {prefix + EncodeBase64("GIF89a"), "server icon is not a valid PNG"},
      {prefix + EncodeBase64(Png(128, 128)), "server icon must be exactly 64x64 pixels; got 128x128"},
      {prefix + EncodeBase64(Png(64, 32)), "server icon must be exactly 64x64 pixels; got 64x32"},
  };
  // All cases share one folder, so the checks after the loop cover every refusal at once.
  for (const Case& c : cases) {
    Status s = SaveServerIconDataURL(dir, c.url);
    EXPECT_EQ(s.message(), c.error) << c.url.substr(0, 40);
    EXPECT_EQ(s.code(), Code::kInvalid);
  }
  EXPECT_FALSE(ReadServerIconDataURL(dir)->present);
  EXPECT_FALSE(StatPath(JoinPath(dir, "server-icon.png.tmp"))->exists);

  // At the limit is fine: exactly 256 KiB.
  std::string big = Png(64, 64);
  // The limit is inclusive and applies to the decoded bytes: these 262144 bytes take 349528 base64
  // characters. The zeros follow IEND, where the header checks do not look.
  big += std::string(kMaxServerIconBytes - big.size(), '\0');
  ASSERT_TRUE(SaveServerIconDataURL(dir, prefix + EncodeBase64(big)).ok());
  Result<ServerIcon> icon = ReadServerIconDataURL(dir);
  ASSERT_TRUE(icon.ok());
  EXPECT_TRUE(icon->present);
  EXPECT_EQ(icon->data_url, prefix + EncodeBase64(big));

  // Written directly, because saving would refuse the extra byte. If this write failed, the old
  // icon would still be within the limit and the next check would fail.
  WriteFileDurably(JoinPath(dir, "server-icon.png"), big + "x").IgnoreError();
  EXPECT_EQ(ReadServerIconDataURL(dir).status().message(), "server-icon.png is unexpectedly large");
  RemoveAll(dir).IgnoreError();
}

TEST(ServerIconTest, SavingCreatesTheFolder) {
  std::string dir = MakeTempDir("cobbleden-icon-").value();
  // Neither "new" nor "new/server" exists yet, so saving has to make both levels.
  std::string server = JoinPath(dir, "new/server");
  ASSERT_TRUE(SaveServerIconDataURL(server, "data:image/png;base64," + EncodeBase64(Png(64, 64))).ok());
  EXPECT_EQ(ReadFile(JoinPath(server, "server-icon.png")).value(), Png(64, 64));
  RemoveAll(dir).IgnoreError();
}

}  // namespace
}  // namespace cobbleden
