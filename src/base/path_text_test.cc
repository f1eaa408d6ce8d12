/*
 * Runs both checks over the same samples: text with a control character must be refused with the
 * exact message, ordinary text must pass.
 */
#include "base/path_text.h"

#include <gtest/gtest.h>

#include <string>

namespace cobbleden {
namespace {


TEST(PathText, RefusesEveryControlCharacter) {
  using namespace std::string_literals;
  // The s suffix keeps the literal's full length, so "\0"s is one NUL byte; built from a plain
  // char pointer it would be empty and pass.
  for (const std::string& bad : {"..\0"s, "a\0.txt"s, "\0"s, "\x01"s, "world\t"s, "a\nb.yml"s, "\x1b[2J"s,
                                 "x\x7f"s, "\x1f"s}) {
    EXPECT_TRUE(HasControlCharacter(bad)) << bad.size();
    const Status s = CheckNameText(bad);
    EXPECT_EQ(s.code(), Code::kInvalid);
    EXPECT_EQ(s.message(), "names cannot contain control characters");
  }
}

TEST(PathText, AcceptsOrdinaryText) {
  using namespace std::string_literals;
  // Device names and odd punctuation are the host's business
  // (platform/file_names.h), not a matter of text.
  for (const std::string& good : {""s, "world"s, "plugins/Essentials/config.yml"s, "..\\x"s, "con"s,
                                  "com\xc2\xb9"s, "Ünïcödé wörld"s, "a b.txt"s}) {
    EXPECT_FALSE(HasControlCharacter(good)) << good;
    EXPECT_TRUE(CheckNameText(good).ok()) << good;
  }
}

}  // namespace
}  // namespace cobbleden
