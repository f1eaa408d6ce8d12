/*
 * Checks how errors travel through the status and result types: decorating an OK status leaves it
 * OK, while an error picks up each decoration. Half fails on odd numbers and Quarter chains two
 * calls to it, so this small pair drives the macro, accessor and abort cases.
 */
#include "base/status.h"

#include <gtest/gtest.h>

namespace cobbleden {
namespace {

Result<int> Half(int v) {
  if (v % 2) return InvalidError("odd");
  return v / 2;
}

Status Quarter(int v, int* out) {
  ASSIGN_OR_RETURN(int half, Half(v));
  ASSIGN_OR_RETURN(*out, Half(half));
  return Status::Ok();
}

TEST(Status, DecorationsKeepOkStatusesOk) {
  EXPECT_TRUE(Status::Ok().WithCode(Code::kConflict).ok());
  EXPECT_TRUE(Status::Ok().WithHint("hint").ok());
  EXPECT_TRUE(Status::Ok().Wrap("prefix: ").ok());
  Status e = InternalError("disk full").Wrap("could not save: ").WithCode(Code::kConflict).WithHint("Free space.");
  EXPECT_EQ(e.message(), "could not save: disk full");
  EXPECT_EQ(e.code(), Code::kConflict);
  EXPECT_EQ(e.hint(), "Free space.");
}

TEST(Status, EarlyReturnMacros) {
  int out = 0;
  EXPECT_TRUE(Quarter(8, &out).ok());
  EXPECT_EQ(out, 2);
  // 6 halves to 3, so the first macro use passes and the second returns the error for 3.
  EXPECT_EQ(Quarter(6, &out).message(), "odd");
  EXPECT_EQ(Half(3).status().code(), Code::kInvalid);
  EXPECT_EQ(Half(3).value_or(-1), -1);
  EXPECT_EQ(WithCode(Half(3), Code::kUpstream).status().code(), Code::kUpstream);
  EXPECT_EQ(WithCode(Half(4), Code::kUpstream).value(), 2);
}

TEST(ResultDeathTest, ValueOfAnErrorAbortsWithTheError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH((void)Half(3).value(), "Result::value\\(\\) called on an error: odd");
  const Result<int> failed = Half(5);
  EXPECT_DEATH((void)*failed, "called on an error: odd");
}

}  // namespace
}  // namespace cobbleden
