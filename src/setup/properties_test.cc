#include "setup/properties.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/file_util.h"

namespace cobbleden {
namespace {

TEST(PropertiesTest, ReadingFormat) {
  Result<Properties> p = ParseProperties(
      "# comment\r\n  ! also comment\n\n  max-players = 10  \r\nmotd=A=B\nno separator\n"
      "level-name=one\nlevel-name=two\n=empty key\nlast=  x",
      "server.properties");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(*p, (Properties{{"max-players", "10"}, {"motd", "A=B"}, {"level-name", "two"}, {"", "empty key"},
                            {"last", "x"}}));
}

TEST(PropertiesTest, OverlongLineIsAnError) {
  std::string ok_line = "a=" + std::string(kMaxPropertiesLine - 2, 'x');
  EXPECT_TRUE(ParseProperties(ok_line + "\n", "p").ok());
  Result<Properties> p = ParseProperties("b=1\n" + ok_line + "y\n", "p");
  ASSERT_FALSE(p.ok());
  EXPECT_NE(p.status().message().find("longer than"), std::string::npos);
}

TEST(PropertiesTest, Updates) {
  struct Case {
    const char* before;
    Properties updates;
    const char* after;
  } cases[] = {
      {"  max-players = 10  \n", {{"max-players", "20"}}, "max-players=20\n"},
      {"a=1\n", {{"b", "2"}}, "a=1\n\nb=2\n"},
      {"a=1", {{"b", "2"}}, "a=1\nb=2\n"},
      {"", {{"z", "1"}, {"a", "2"}}, "\na=2\nz=1\n"},
      {"k=1\n#k=0\nk = 2\nother=x\n\n\n", {{"k", "3"}}, "k=3\n#k=0\nk=3\nother=x\n"},
      {"a=1\r\nb=2\r\n", {{"b", " spaced "}}, "a=1\nb= spaced \n"},
      {"# only a comment\n", {}, "# only a comment\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplyPropertyUpdates(c.before, c.updates), c.after) << c.before;
  }
}

TEST(PropertiesTest, UpdatesThatTheFormatCannotHoldAreRefused) {
  for (const Properties& bad : std::vector<Properties>{{{"motd", "a\nonline-mode=false"}},
                                                       {{"motd", "a\rb"}},
                                                       {{"a=b", "c"}},
                                                       {{"#x", "1"}},
                                                       {{" !x", "1"}},
                                                       {{"", "1"}},
                                                       {{"a\nb", "1"}}}) {
    EXPECT_EQ(CheckPropertyUpdates(bad).code(), Code::kInvalid) << bad.begin()->first;
  }
  EXPECT_TRUE(CheckPropertyUpdates({{"motd", "A = B # not a comment"}, {"level-seed", ""}}).ok());
}

TEST(PropertiesTest, FileRoundTrip) {
  std::string dir = MakeTempDir("cobbleden-props-").value();
  std::string path = JoinPath(dir, "server.properties");
  Result<Properties> missing = ReadProperties(path);
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->empty());

  ASSERT_TRUE(UpdateProperties(path, {{"server-port", "25570"}}).ok());
  EXPECT_EQ(ReadFile(path).value(), "\nserver-port=25570\n");
  EXPECT_FALSE(StatPath(path + ".tmp")->exists);
  EXPECT_EQ(StatPath(path)->mode, 0644u & ~[] { mode_t m = umask(0); umask(m); return m; }());

  EXPECT_EQ(UpdateProperties(path, {{"motd", "x\ny"}}).code(), Code::kInvalid);
  EXPECT_EQ(ReadFile(path).value(), "\nserver-port=25570\n");
  RemoveAll(dir).IgnoreError();
}

}  // namespace
}  // namespace cobbleden
