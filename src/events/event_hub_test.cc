#include "events/event_hub.h"

#include <gtest/gtest.h>

#include <thread>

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

TEST(EventHub, HistoryCutsLongLinesAndStreamsGetThemWhole) {
  const size_t max = EventHub::kMaxHistoryLineBytes;
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    std::string name;
    std::string text;
    std::string kept;  // the history's text
  } cases[] = {
      {"at the limit", std::string(max, 'a'), std::string(max, 'a')},
      {"one over", std::string(max + 1, 'a'), std::string(max, 'a') + "\u2026 (1 bytes cut)"},
      {"two MiB", std::string(2 << 20, 'b'),
       std::string(max, 'b') + "\u2026 (" + std::to_string((2 << 20) - max) + " bytes cut)"},
      {"cut inside a character", std::string(max - 1, 'c') + euro,
       std::string(max - 1, 'c') + "\u2026 (3 bytes cut)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventHub hub;
    auto sub = hub.Subscribe().value();
    hub.Publish(c.text, "info");
    EXPECT_EQ(hub.History().at(0).text, c.kept);
    ConsoleLinePtr live = sub->queue().Pop(milliseconds(0));
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->text, c.text);
  }
}

TEST(EventHub, FullQueueLosesItsOldestLinesBehindOneNoticeAndKeepsTheNewest) {
  EventHub hub;
  auto slow = hub.Subscribe().value();
  auto other = hub.Subscribe().value();
  for (int i = 1; i <= 66; i++) hub.Publish("l" + std::to_string(i), "info");
  std::vector<ConsoleLinePtr> got;
  EXPECT_EQ(slow->queue().PopAll(&got, milliseconds(0)), 65u);
  EXPECT_EQ(got.front()->text, "(2 lines skipped: the browser fell behind)");
  EXPECT_EQ(got.front()->kind, "panel");
  EXPECT_EQ(got[1]->text, "l3");
  EXPECT_EQ(got.back()->text, "l66");  // the end of a burst always arrives
  hub.Publish("after", "panel");
  ConsoleLinePtr next = slow->queue().Pop(milliseconds(0));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->text, "after");

  // A reader taking one line at a time gets the notice first; lines lost
  // while it reads join the gap still at the front, so the notice counts
  // lines next to one another and stays in order.
  hub.Publish("while behind", "info");
  EXPECT_EQ(other->queue().Pop(milliseconds(0))->text, "(4 lines skipped: the browser fell behind)");
  EXPECT_EQ(other->queue().Pop(milliseconds(0))->text, "l5");
  for (int i = 1; i <= 70; i++) hub.Publish("m" + std::to_string(i), "info");
  got.clear();
  EXPECT_EQ(other->queue().PopAll(&got, milliseconds(0)), 65u);
  EXPECT_EQ(got.front()->text, "(69 lines skipped: the browser fell behind)");
  EXPECT_EQ(got[1]->text, "m7");
  EXPECT_EQ(got.back()->text, "m70");
  EXPECT_EQ(other->queue().Pop(milliseconds(0)), nullptr);
}

// A page opens its stream, then reads the history: the lines both bring
// carry the same count, so the page can draw each line once.
TEST(EventHub, HistoryAndStreamsCountLinesAlike) {
  EventHub hub(3);
  hub.Publish("before", "info");
  auto stream = hub.Subscribe().value();
  for (int i = 1; i <= 4; i++) hub.Publish("l" + std::to_string(i), "info");
  std::vector<ConsoleLine> h = hub.History();
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h.front().seq, 3u);
  EXPECT_EQ(h.back().seq, 5u);
  std::vector<ConsoleLinePtr> got;
  ASSERT_EQ(stream->queue().PopAll(&got, milliseconds(0)), 4u);
  for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i]->seq, i + 2);
  EXPECT_EQ(got.back()->text, h.back().text);
  EXPECT_EQ(SkipNotice(2)->seq, 0u);  // a stream's own notice has no count
  JsonWriter w;
  WriteJson(w, h.back());
  EXPECT_EQ(std::move(w).str(), R"({"time":")" + h.back().time + R"(","text":"l4","kind":"info","seq":5})");
}

TEST(EventHub, ListenersSeeOneOrderAndCancelRemovesThem) {
  EventHub hub;
  auto a = hub.Subscribe().value();
  auto b = hub.Subscribe().value();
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

  // At the cap a further listener is refused until one leaves.
  EventHub small(600, 2);
  auto first = small.Subscribe().value();
  auto second = small.Subscribe().value();
  Result<std::unique_ptr<EventHub::Subscription>> third = small.Subscribe();
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.status().code(), Code::kTooManyRequests);
  first.reset();
  EXPECT_TRUE(small.Subscribe().ok());

  a->Cancel();
  EXPECT_EQ(hub.listener_count(), 0u);
  EXPECT_TRUE(a->queue().closed());
  EXPECT_EQ(a->queue().Pop(milliseconds(10)), nullptr);
}

TEST(EventHub, AWatchSeesItsLineHoweverBusyTheConsole) {
  EventHub hub(600, 1);
  hub.Publish("Saved the game", "info");  // before the watch: not seen
  std::unique_ptr<EventHub::Watch> watch = hub.WatchFor("Saved the game");
  EXPECT_FALSE(watch->Wait(std::chrono::milliseconds(1)));
  // A listener that nobody reads, like a stalled browser, and the only one
  // allowed: the watch neither needs a place nor loses its line to a flood.
  Result<std::unique_ptr<EventHub::Subscription>> stalled = hub.Subscribe();
  ASSERT_TRUE(stalled.ok());
  for (int i = 0; i < 10 * int(ListenerQueue::kCapacity); i++) hub.Publish("busy line", "info");
  std::thread publisher([&] { hub.Publish("[12:00:00 INFO]: Saved the game", "info"); });
  EXPECT_TRUE(watch->Wait(std::chrono::seconds(10)));
  publisher.join();
  EXPECT_TRUE(watch->Wait(std::chrono::milliseconds(0)));  // stays seen
  std::vector<ConsoleLinePtr> queued;
  (*stalled)->queue().PopAll(&queued, std::chrono::milliseconds(0));
  ASSERT_EQ(queued.size(), ListenerQueue::kCapacity + 1);
  EXPECT_EQ(queued.back()->text, "[12:00:00 INFO]: Saved the game");  // the newest stayed
  watch.reset();
  hub.Publish("Saved the game", "info");  // no watch left to offer it to
}

}  // namespace
}  // namespace cobbleden
