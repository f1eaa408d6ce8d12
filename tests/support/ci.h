// Tests that cannot run here (a fixture was not built, a port is taken)
// skip with the reason on a developer's machine, and fail with it when the
// environment variable CI is set: a CI run never passes by skipping.
#ifndef COBBLEDEN_TESTS_SUPPORT_CI_H_
#define COBBLEDEN_TESTS_SUPPORT_CI_H_

#include <cstdlib>

#include <gtest/gtest.h>

namespace cobbleden::testing {

inline bool InCI() { return std::getenv("CI") != nullptr; }

}  // namespace cobbleden::testing

// Ends the current test (or SetUp) as skipped, or as failed under CI. `why`
// is anything that streams into a gtest message.
#define SKIP_OR_FAIL_IN_CI(why)                                            \
  do {                                                                     \
    if (::cobbleden::testing::InCI()) {                                    \
      FAIL() << "cannot run, and CI is set: " << why;                      \
    } else {                                                               \
      GTEST_SKIP() << why;                                                 \
    }                                                                      \
  } while (0)

#endif  // COBBLEDEN_TESTS_SUPPORT_CI_H_
