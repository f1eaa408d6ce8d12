/*
 * Checks the pure text helpers that turn listen addresses into URLs and join host and port, with
 * no socket opened.
 */
#include "panel/listen.h"

#include <gtest/gtest.h>

namespace cobbleden {
namespace {

TEST(PanelUrl, ForAddress) {
  struct Case {
    const char* address;
    const char* url;
  } cases[] = {
      {"127.0.0.1:8765", "http://127.0.0.1:8765"}, {"0.0.0.0:8765", "http://127.0.0.1:8765"},
      {"[::]:8765", "http://127.0.0.1:8765"},      {":8765", "http://127.0.0.1:8765"},
      {"[::1]:8765", "http://[::1]:8765"},         {"localhost:9000", "http://localhost:9000"},
      {"garbage", "http://garbage"},
  };
  // The table mixes wildcards, an empty host, bracketed IPv6, plain names and one address without
  // a port, which must come through as it is.
  for (const auto& c : cases) EXPECT_EQ(PanelUrlForAddress(c.address), c.url) << c.address;
  EXPECT_EQ(JoinHostPort("::1", 8765), "[::1]:8765");
  EXPECT_EQ(JoinHostPort("127.0.0.1", 8765), "127.0.0.1:8765");
}

}  // namespace
}  // namespace cobbleden
