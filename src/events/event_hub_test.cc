#include "events/event_hub.h"

#include <gtest/gtest.h>

namespace cobbleden {
namespace {

using std::chrono::milliseconds;

TEST(EventHub, HistoryKeepsTheNewest600) {
  EventHub hub(600);
  EXPECT_TRUE(hub.History().empty());
  for (int i = 1; i <= 601; i++) hub.Publish("line " + std::to_string(i), "info");
  std::vector<ConsoleLine> h = hub.History();
  ASSERT_EQ(h.size(), 600u);
  EXPECT_EQ(h.front().text, "line 2");
  EXPECT_EQ(h.back().text, "line 601");
  EXPECT_EQ(h.back().kind, "info");
  EXPECT_EQ(h.back().time.size(), 8u);  // hh:mm:ss
}

TEST(EventHub, FullQueueLosesLinesWithoutBlockingAndRecovers) {
  EventHub hub;
  auto slow = hub.Subscribe();
  auto other = hub.Subscribe();
  for (int i = 1; i <= 65; i++) hub.Publish("l" + std::to_string(i), "info");
  std::vector<ConsoleLinePtr> got;
  EXPECT_EQ(slow->queue().PopAll(&got, milliseconds(0)), 64u);
  EXPECT_EQ(got.front()->text, "l1");
  EXPECT_EQ(got.back()->text, "l64");
  hub.Publish("after", "panel");
  ConsoleLinePtr next = slow->queue().Pop(milliseconds(0));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->text, "after");
  // The other listener lost the same line, independently.
  got.clear();
  other->queue().PopAll(&got, milliseconds(0));
  EXPECT_EQ(got.size(), 64u);
}

TEST(EventHub, ListenersSeeOneOrderAndCancelRemovesThem) {
  EventHub hub;
  auto a = hub.Subscribe();
  auto b = hub.Subscribe();
  EXPECT_EQ(hub.listener_count(), 2u);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; t++) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 10; i++) hub.Publish(std::to_string(t) + ":" + std::to_string(i), "info");
    });
  }
  for (auto& w : writers) w.join();
  std::vector<ConsoleLinePtr> la, lb;
  a->queue().PopAll(&la, milliseconds(0));
  b->queue().PopAll(&lb, milliseconds(0));
  ASSERT_EQ(la.size(), 40u);
  ASSERT_EQ(lb.size(), 40u);
  for (size_t i = 0; i < la.size(); i++) EXPECT_EQ(la[i]->text, lb[i]->text);

  b.reset();
  EXPECT_EQ(hub.listener_count(), 1u);
  a->Cancel();
  EXPECT_EQ(hub.listener_count(), 0u);
  EXPECT_TRUE(a->queue().closed());
  EXPECT_EQ(a->queue().Pop(milliseconds(10)), nullptr);
}

}  // namespace
}  // namespace cobbleden
