/*
 * Feeds hand-written JSON answers to the free functions that interpret the PaperMC service's
 * replies, so no test constructs the service class or needs a network. The version tests cover
 * filtering, number extraction and ordering, first separately and then combined in the project
 * listing. The build tests cover which entry of a listing wins and which entries are passed over.
 * The tests share no state and can run in any order.
 */
#include "setup/paper.h"

#include <gtest/gtest.h>

namespace cobbleden {
namespace {

// Unwraps without checking, so a body given here must be valid JSON.
Json Parse(const std::string& text) { return ParseJson(text).value(); }

TEST(PaperVersionsTest, StableVersionsNewestFirstWithoutRepeats) {
  // The key "1.20" is absent from the expected list, so object keys do not count as versions. The
  // padded " 1.20.6 " comes back trimmed, and the nested second "1.21.4" is merged with the first.
  Json project = Parse(R"({"versions":{"1.21":["1.21.4","1.21.4-rc1","1.21","1.21-pre2"],
                          "1.20":[" 1.20.6 ",["1.21.4"]],"other":{"x":"b1.7.3","y":7}}})");
  Result<std::vector<std::string>> v = StableVersionsFromProject(project);
  ASSERT_TRUE(v.ok()) << v.status().message();
  EXPECT_EQ(*v, (std::vector<std::string>{"1.21.4", "1.21", "1.20.6"}));
}

// A missing "versions" member and one that is present but null give different errors.
TEST(PaperVersionsTest, MalformedProjectAnswers) {
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {"[1,2]", "PaperMC response was not an object"},
      {"\"text\"", "PaperMC response was not an object"},
      {"{\"project\":{}}", "PaperMC response did not contain versions"},
      {"{\"versions\":[\"1.21-pre1\",\"snapshot-2\",\"v1.2\",\"1.20-BETA\"]}",
       "PaperMC response did not contain usable stable versions"},
      {"{\"versions\":null}", "PaperMC response did not contain usable stable versions"},
  };
  for (const Case& c : cases) {
    Result<std::vector<std::string>> v = StableVersionsFromProject(Parse(c.body));
    ASSERT_FALSE(v.ok()) << c.body;
    EXPECT_EQ(v.status().message(), c.error) << c.body;
    EXPECT_EQ(v.status().code(), Code::kUpstream);
  }
}

TEST(PaperVersionsTest, StableFilter) {
  for (const char* yes : {"1.21.4", " 1.8.8 ", "26.1", "1.21.0"}) EXPECT_TRUE(IsStableMinecraftVersion(yes)) << yes;
  // "23w31a-snapshot" begins with a digit, so only its suffix rules it out; markers match in
  // either case.
  for (const char* no : {"", "  ", "v1.21", "1.21-rc1", "1.21-PRE2", "23w31a-snapshot", "1.0-alpha", "1.0 Beta"}) {
    EXPECT_FALSE(IsStableMinecraftVersion(no)) << no;
  }
}

TEST(PaperVersionsTest, VersionOrder) {
  EXPECT_EQ(VersionTokens("1.21.4"), (std::vector<int64_t>{1, 21, 4}));
  // Empty runs between separators add no zero, and digits inside a suffix count too.
  EXPECT_EQ(VersionTokens("x1..2-rc3"), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_TRUE(VersionTokens("").empty());
  // A run too large for int64_t saturates instead of wrapping.
  EXPECT_EQ(VersionTokens("99999999999999999999999").front(), std::numeric_limits<int64_t>::max());

  EXPECT_TRUE(NewerVersion("1.21.4", "1.21"));
  EXPECT_TRUE(NewerVersion("1.21", "1.20.6"));
  // Numerically 10 beats 9, whereas plain byte order would put "1.9" first.
  EXPECT_TRUE(NewerVersion("1.10", "1.9"));
  EXPECT_TRUE(NewerVersion("1.21.0", "1.21"));  // same numbers: byte order decides
  EXPECT_FALSE(NewerVersion("1.21", "1.21.0"));
  EXPECT_FALSE(NewerVersion("1.21", "1.21"));
}

TEST(PaperBuildsTest, HighestStableBuildWins) {
  Json builds = Parse(R"([
    {"id":130,"channel":"BETA","downloads":{"server:default":{"url":"https://x/130.jar"}}},
    {"id":120,"channel":"STABLE","downloads":{"server:default":{"url":"https://x/120.jar",
        "checksums":{"sha256":"ABCDEF"}}}},
    {"id":110,"channel":"stable","downloads":{"server:default":{"url":"https://x/110.jar"}}}
  ])");
  // Build 130 has the highest number but is BETA, so 120 wins.
  Result<PaperBuild> b = NewestStableBuild(builds, "1.21.4");
  ASSERT_TRUE(b.ok()) << b.status().message();
  EXPECT_EQ(b->build, 120);
  EXPECT_EQ(b->url, "https://x/120.jar");
  EXPECT_EQ(b->version, "1.21.4");
  EXPECT_EQ(b->sha256, "ABCDEF");
}

TEST(PaperBuildsTest, DownloadAddressAndBuildNumberRules) {
  // Nested anywhere; a jar download other than server:default; build then
  // id, the later one winning; numbers as text; fractions dropped.
  Json builds = Parse(R"({"page":{"items":[
    {"build":"7","id":"9","channel":"STABLE","downloads":{"mojang":{"url":"https://x/mappings.txt"},
        "server:alt":{"url":"https://x/nine.JAR"}}},
    {"build":"eight","channel":"STABLE","downloads":{"server:default":{"url":"https://x/zero.jar"}}},
    {"id":8.9,"channel":"STABLE","downloads":{"server:default":{"url":"https://x/eight.jar"}}},
    {"id":50,"channel":"STABLE","downloads":{"server:default":{"url":7},"other":{"url":"https://x/no-jar"}}},
    {"id":60,"channel":"STABLE"}
  ]}})");
  // The first entry counts as 9, from its id, and beats 8.9 cut to 8. Entries 50 and 60 would win
  // on number but offer no usable jar address.
  Result<PaperBuild> b = NewestStableBuild(builds, "1.20.6");
  ASSERT_TRUE(b.ok()) << b.status().message();
  EXPECT_EQ(b->build, 9);
  EXPECT_EQ(b->url, "https://x/nine.JAR");
  EXPECT_EQ(b->sha256, "");
}

TEST(PaperBuildsTest, NoStableBuild) {
  for (const char* body : {"[]", "{}", "7", R"([{"id":1,"channel":"ALPHA","downloads":{"server:default":{"url":"a.jar"}}}])",
                           R"([{"id":1,"channel":"STABLE","downloads":{}}])"}) {
    Result<PaperBuild> b = NewestStableBuild(Parse(body), "1.21");
    ASSERT_FALSE(b.ok()) << body;
    EXPECT_EQ(b.status().message(), "no stable Paper build found for 1.21");
  }
}

TEST(PaperBuildsTest, DeeplyNestedAnswerDoesNotExhaustTheStack) {
  const int depth = 200000;
  // A search recursing once per level would need 200000 nested calls to reach the build.
  std::string body(depth, '[');
  body += R"({"id":3,"channel":"STABLE","downloads":{"server:default":{"url":"https://x/3.jar"}}})";
  body += std::string(depth, ']');
  Result<Json> parsed = ParseJson(body);
  ASSERT_TRUE(parsed.ok()) << parsed.status().message();
  Result<PaperBuild> b = NewestStableBuild(*parsed, "1.21");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->build, 3);
}

}  // namespace
}  // namespace cobbleden
