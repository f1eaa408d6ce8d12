/*
 * Checks the address formatter with an IPv4, an IPv6 and an unsupported address, comparing the
 * return value, the text and the port in one table-driven loop.
 */
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace cobbleden::platform {
namespace {

TEST(SocketAddressTextTest, FormatsEachFamily) {
  ASSERT_TRUE(StartNetworking());
  sockaddr_storage v4{};
  auto* a4 = reinterpret_cast<sockaddr_in*>(&v4);
  a4->sin_family = AF_INET;
  a4->sin_port = htons(25565);
  ASSERT_EQ(inet_pton(AF_INET, "127.0.0.1", &a4->sin_addr), 1);

  sockaddr_storage v6{};
  auto* a6 = reinterpret_cast<sockaddr_in6*>(&v6);
  a6->sin6_family = AF_INET6;
  a6->sin6_port = htons(8080);
  ASSERT_EQ(inet_pton(AF_INET6, "::1", &a6->sin6_addr), 1);

  sockaddr_storage other{};
  // A family that is neither IPv4 nor IPv6, to reach the refusal.
  other.ss_family = AF_UNSPEC;

  struct Case {
    const sockaddr_storage* addr;
    bool ok;
    std::string ip;
    int port;
  };
  for (const Case& c : {Case{&v4, true, "127.0.0.1", 25565}, Case{&v6, true, "::1", 8080},
                        Case{&other, false, "unchanged", -1}}) {
    // Preset values that no valid case expects, so the refused case also proves that the outputs
    // were left alone.
    std::string ip = "unchanged";
    int port = -1;
    EXPECT_EQ(SocketAddressText(*c.addr, &ip, &port), c.ok) << c.ip;
    EXPECT_EQ(ip, c.ip);
    EXPECT_EQ(port, c.port);
  }
}

}  // namespace
}  // namespace cobbleden::platform
