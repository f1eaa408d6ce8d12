#include "http/connection_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace cobbleden::http {
namespace {

TEST(ConnectionGate, NewcomersReplaceTheLongestHeadWaitAndAreRefusedWithoutOne) {
  ConnectionGate gate(2);
  std::string ended;
  ASSERT_TRUE(gate.Admit());
  ConnectionGate::WaitId a = gate.BeginHeadWait([&] { ended += "a"; });
  ASSERT_TRUE(gate.Admit());
  ConnectionGate::WaitId b = gate.BeginHeadWait([&] { ended += "b"; });

  // At the cap: the oldest wait ends, the newcomer is in.
  EXPECT_TRUE(gate.Admit());
  EXPECT_EQ(ended, "a");
  gate.EndHeadWait(a);  // its thread notices and leaves
  gate.Leave();
  EXPECT_EQ(gate.open(), 2u);

  // A connection past its head is never ended; with no wait left, refused.
  gate.EndHeadWait(b);
  EXPECT_FALSE(gate.Admit());
  EXPECT_EQ(ended, "a");
  gate.Leave();
  EXPECT_TRUE(gate.Admit());
  EXPECT_EQ(gate.open(), 2u);
}

TEST(ConnectionGate, CloseEndsEveryWaitAndEachLaterOne) {
  ConnectionGate gate(4);
  std::string ended;
  ASSERT_TRUE(gate.Admit());
  gate.BeginHeadWait([&] { ended += "a"; });
  ASSERT_TRUE(gate.Admit());
  gate.BeginHeadWait([&] { ended += "b"; });
  gate.Close();
  EXPECT_EQ(ended, "ab");
  gate.BeginHeadWait([&] { ended += "c"; });
  EXPECT_EQ(ended, "abc");
}

}  // namespace
}  // namespace cobbleden::http
