#include "base/text_encoding.h"

#include <vector>

#include <gtest/gtest.h>

namespace cobbleden {
namespace {

TEST(TextEncodingTest, ValidUtf8) {
  for (std::string_view good : {"", "plain", "Gr\xc3\xbc\xc3\x9f" "e", "\xe4\xbd\xa0\xe5\xa5\xbd", "\xf0\x9f\x98\x80",
                                "\xef\xbf\xbf"}) {
    EXPECT_TRUE(IsValidUtf8(good)) << good;
  }
  for (std::string_view bad : {"Gr\xfc\xdf" "e", "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80",
                               "\xf4\x90\x80\x80", "\x80", "ok\xe4\xbd"}) {
    EXPECT_FALSE(IsValidUtf8(bad)) << bad;
  }
}

TEST(TextEncodingTest, SingleByteEncodings) {
  struct Case {
    std::string_view bytes;
    std::string_view latin1;
    std::string_view windows1252;
  } cases[] = {
      {"abc", "abc", "abc"},
      // ü ß é as written by a Java console in a western ANSI code page.
      {"Gr\xfc\xdf\xe9", "Gr\xc3\xbc\xc3\x9f\xc3\xa9", "Gr\xc3\xbc\xc3\x9f\xc3\xa9"},
      // The euro sign, curly quotes and the undefined 0x81.
      {"\x80\x93\x94\x81", "\xc2\x80\xc2\x93\xc2\x94\xc2\x81",
       "\xe2\x82\xac\xe2\x80\x9c\xe2\x80\x9d\xc2\x81"},
      {"\xa7" "6TPS", "\xc2\xa7" "6TPS", "\xc2\xa7" "6TPS"},  // a section-sign colour code
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Latin1ToUtf8(c.bytes), c.latin1) << c.bytes;
    EXPECT_EQ(Windows1252ToUtf8(c.bytes), c.windows1252) << c.bytes;
    EXPECT_TRUE(IsValidUtf8(Windows1252ToUtf8(c.bytes)));
  }
  // Valid UTF-8 is kept as it is; anything else is read as Windows-1252.
  EXPECT_EQ(Utf8OrWindows1252("Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac"), "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac");
  EXPECT_EQ(Utf8OrWindows1252("Gr\xfc\xdf" "e \x80"), "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac");
}

TEST(TextEncodingTest, CodePoints) {
  const std::string s = "A\xc3\xa9\xe2\x97\xb4\xf0\x9f\x98\x80";
  size_t i = 0;
  std::vector<uint32_t> got;
  while (i < s.size()) {
    size_t len = Utf8SequenceLength(s, i);
    ASSERT_NE(len, 0u);
    got.push_back(DecodeUtf8At(s, i, len));
    i += len;
  }
  EXPECT_EQ(got, (std::vector<uint32_t>{0x41, 0xE9, 0x25F4, 0x1F600}));
  std::string back;
  for (uint32_t cp : got) AppendUtf8(back, cp);
  EXPECT_EQ(back, s);
  std::string replaced;
  AppendUtf8(replaced, 0xD800);
  AppendUtf8(replaced, 0x110000);
  EXPECT_EQ(replaced, "\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace
}  // namespace cobbleden
