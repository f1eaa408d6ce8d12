/*
 * Holds the properties format to account from both sides: reading text into a map, escaping keys
 * and values, and rewriting an existing text with new values. Most tests run a table of cases, and
 * the escaping test feeds its own output back into the parser, so the writer and the reader have
 * to agree. The last test takes the same path through a real file in a temporary folder.
 */
#include "setup/properties.h"

#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "base/file_util.h"

namespace cobbleden {
namespace {

// The first separator ends the key, so "motd=A=B" keeps "A=B", and "no separator" splits at its
// blank. The second "level-name" replaces the first, a line starting with "=" has an empty key,
// and the last line counts without a line break.
TEST(PropertiesTest, ReadingFormat) {
  Result<Properties> p = ParseProperties(
      "# comment\r\n  ! also comment\n\n  max-players = 10  \r\nmotd=A=B\nno separator\n"
      "level-name=one\nlevel-name=two\n=empty key\nlast=  x",
      "server.properties");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(*p, (Properties{{"max-players", "10"}, {"motd", "A=B"}, {"no", "separator"}, {"level-name", "two"},
                            {"", "empty key"}, {"last", "x"}}));
}

TEST(PropertiesTest, ReadingJavaSyntax) {
  struct Case {
    std::string_view text;
    // Some expected strings are split, as in "\xc2\xa7" "aGr", because a hex escape takes in the
    // hex digits that follow it and the "a" would become part of the byte.
    Properties want;
  } cases[] = {
      // Separators: "=", ":", blanks, or blanks around one of them.
      {"a:1\nb 2\nc\t=\f3\nd =: 4\ne\n", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", ": 4"}, {"e", ""}}},
      // Escapes in keys and values.
      {"key\\ with\\:colon\\=x=a\\=b\\tc\\q\\\\", {{"key with:colon=x", "a=b\tcq\\"}}},
      {"m=\\u00A7aGr\\u00FC\\u00DFe\\n2", {{"m", "\xc2\xa7" "aGr\xc3\xbc\xc3\x9f" "e\n2"}}},
      {"m=\\uD83D\\uDE00 \\uD83D! \\uDE00", {{"m", "\xf0\x9f\x98\x80 \xef\xbf\xbd! \xef\xbf\xbd"}}},
      {"m=bad \\u12G4 \\u12", {{"m", "bad \\u12G4 \\u12"}}},
      // Blanks: leading ones skipped, trailing ones dropped unless escaped.
      {"m=\\  two \\ \t \n", {{"m", "  two  "}}},
      // Continuation lines, with leading blanks of the next line skipped; an
      // even number of backslashes does not continue; a comment never does.
      {"m=Hello \\\n    World\nn=a\\\\\nx=1\n# c \\\ny=2",
       {{"m", "Hello World"}, {"n", "a\\"}, {"x", "1"}, {"y", "2"}}},
      {"m=a\\\r\n\tb\\\rc\\\n\nd=1\re=2\\", {{"m", "abc"}, {"d", "1"}, {"e", "2"}}},
      {"m=\\\n# not a comment", {{"m", "# not a comment"}}},
      // Bytes that are not UTF-8 are ISO-8859-1.
      {"m=Gr\xfc\xdf" "e\n", {{"m", "Gr\xc3\xbc\xc3\x9f" "e"}}},
  };
  for (const Case& c : cases) {
    Result<Properties> p = ParseProperties(c.text, "p");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(*p, c.want) << c.text;
  }
}

TEST(PropertiesTest, EscapingForWriting) {
  struct Case {
    std::string_view in;
    // In a key, blanks, "=" and ":" get a backslash because they would end the key, and "#" and
    // "!" because at the front they would turn the line into a comment.
    std::string_view key;
    std::string_view value;
  } cases[] = {
      {"plain-text.1", "plain-text.1", "plain-text.1"},
      {"Welcome to C:\\", "Welcome\\ to\\ C\\:\\\\", "Welcome to C:\\\\"},
      {"  a b  ", "\\ \\ a\\ b\\ \\ ", "\\  a b \\ "},
      {"#x!=y", "\\#x\\!\\=y", "#x!=y"},
      {"a\nb\r\tc\fd\x01\x7f", "a\\nb\\r\\tc\\fd\\u0001\\u007F", "a\\nb\\r\\tc\\fd\\u0001\\u007F"},
      {"\xc2\xa7" "6\xe2\x97\xb4\xf0\x9f\x98\x80", "\\u00A76\\u25F4\\uD83D\\uDE00", "\\u00A76\\u25F4\\uD83D\\uDE00"},
      {"\\u0041", "\\\\u0041", "\\\\u0041"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapePropertyKey(c.in), c.key) << c.in;
    EXPECT_EQ(EscapePropertyValue(c.in), c.value) << c.in;
    // What is written reads back as given.
    Result<Properties> p = ParseProperties(EscapePropertyKey(c.in) + "=" + EscapePropertyValue(c.in) + "\n", "p");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(*p, (Properties{{std::string(c.in), std::string(c.in)}})) << c.in;
  }
}

TEST(PropertiesTest, OverlongLineIsAnError) {
  // Exactly kMaxPropertiesLine bytes, counting the two of "a="; the line break is not counted. One
  // more byte fails the whole parse, although "b=1" before it is well formed.
  std::string ok_line = "a=" + std::string(kMaxPropertiesLine - 2, 'x');
  EXPECT_TRUE(ParseProperties(ok_line + "\n", "p").ok());
  Result<Properties> p = ParseProperties("b=1\n" + ok_line + "y\n", "p");
  ASSERT_FALSE(p.ok());
  EXPECT_NE(p.status().message().find("longer than"), std::string::npos);
}

// A key found in the text is rewritten where it stands, at every place it occurs, so "k" turns up
// twice with the new value. Keys not found are added at the end in key order. A blank line
// precedes them when the text is empty or ends in a line break: "a=1\n" gives "a=1\n\nb=2\n", but
// "a=1" gives "a=1\nb=2\n".
TEST(PropertiesTest, Updates) {
  struct Case {
    const char* before;
    Properties updates;
    const char* after;
  } cases[] = {
      {"  max-players = 10  \n", {{"max-players", "20"}}, "max-players=20\n"},
      {"a=1\n", {{"b", "2"}}, "a=1\n\nb=2\n"},
      {"a=1", {{"b", "2"}}, "a=1\nb=2\n"},
      // A last line that continues is ended before a setting is added.
      {"a=1\\", {{"b", "2"}}, "a=1\\\n\nb=2\n"},
      {"# note \\", {{"b", "2"}}, "# note \\\n\nb=2\n"},
      {"", {{"z", "1"}, {"a", "2"}}, "\na=2\nz=1\n"},
      {"k=1\n#k=0\nk = 2\nother=x\n\n\n", {{"k", "3"}}, "k=3\n#k=0\nk=3\nother=x\n"},
      {"a=1\r\nb=2\r\n", {{"b", " spaced "}}, "a=1\nb=\\ spaced\\ \n"},
      {"# only a comment\n", {}, "# only a comment\n"},
      // A setting's continuation lines go with it; other lines stay as written.
      {"motd=a\\\n  b\\\n  c\nmax-players=10\n", {{"motd", "x"}}, "motd=x\nmax-players=10\n"},
      {"motd=a\\\n\nwhite-list=true\n", {{"motd", "C:\\"}}, "motd=C:\\\\\nwhite-list=true\n"},
      {"# keep \\\nkey\\ one : 1\rother = \\u00e9\n", {{"key one", "2"}}, "# keep \\\nkey\\ one=2\nother = \\u00e9\n"},
      {"motd=Gr\xfc\xdf" "e\nx=1\n", {{"x", "\xc3\xa9"}}, "motd=Gr\xfc\xdf" "e\nx=\\u00E9\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplyPropertyUpdates(c.before, c.updates), c.after) << c.before;
  }
}

// The values here are harmless, so it is the key that gets an entry refused.
TEST(PropertiesTest, UpdatesThatTheFormatCannotHoldAreRefused) {
  for (const Properties& bad : std::vector<Properties>{{{"a=b", "c"}},
                                                       {{"#x", "1"}},
                                                       {{" !x", "1"}},
                                                       {{"", "1"}},
                                                       {{"a\nb", "1"}}}) {
    EXPECT_EQ(CheckPropertyUpdates(bad).code(), Code::kInvalid) << bad.begin()->first;
  }
  // Signs that are refused in a key are fine in a value, because the first separator has already
  // ended the key.
  EXPECT_TRUE(CheckPropertyUpdates({{"motd", "A = B # not a comment"}, {"level-seed", ""}}).ok());
}

// The break is written as an escape, so it stays inside the motd line. Written raw,
// "online-mode=false" would be a line of its own and, coming later, would win over "true".
TEST(PropertiesTest, ALineBreakInAValueCannotAddASetting) {
  for (std::string_view value : {"a\nonline-mode=false", "a\ronline-mode=false", "a\\\nonline-mode=false"}) {
    const Properties updates = {{"motd", std::string(value)}};
    ASSERT_TRUE(CheckPropertyUpdates(updates).ok());
    const std::string text = ApplyPropertyUpdates("online-mode=true\n", updates);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;  // the old line, the blank, motd
    Result<Properties> p = ParseProperties(text, "p");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(*p, (Properties{{"online-mode", "true"}, {"motd", std::string(value)}})) << text;
  }
}

TEST(PropertiesTest, FileRoundTrip) {
  std::string dir = MakeTempDir("cobbleden-props-").value();
  std::string path = JoinPath(dir, "server.properties");
  // A missing file reads as no settings rather than as an error, which lets the first update
  // create it.
  Result<Properties> missing = ReadProperties(path);
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->empty());

  ASSERT_TRUE(UpdateProperties(path, {{"server-port", "25570"}}).ok());
  EXPECT_EQ(ReadFile(path).value(), "\nserver-port=25570\n");
  EXPECT_FALSE(StatPath(path + ".tmp")->exists);
  // The umask can only be read by setting it, so the lambda sets 0 and puts the old value back at
  // once. With a umask of 077 the expected mode is 0600.
  EXPECT_EQ(StatPath(path)->mode, 0644u & ~[] { mode_t m = umask(0); umask(m); return m; }());

  // A refused update must leave the file's earlier content in place.
  EXPECT_EQ(UpdateProperties(path, {{"=x", "y"}}).code(), Code::kInvalid);
  EXPECT_EQ(ReadFile(path).value(), "\nserver-port=25570\n");
  RemoveAll(dir).IgnoreError();
}

}  // namespace
}  // namespace cobbleden
