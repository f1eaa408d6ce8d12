/*
 * Checks the ring's size and order, the rounding and clamping of samples, the sampler's handling
 * of pids, and the JSON columns. Most ring tests use made-up samples whose time is a small
 * counter, so the expected contents can be worked out by hand. The sampler test runs a real thread
 * with a 1 ms period.
 */
#include "host/figure_history.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace cobbleden {
namespace {

using namespace std::chrono_literals;

FigureSample At(uint32_t at) {
  FigureSample s;
  s.at = at;
  s.players = static_cast<uint16_t>(at);
  return s;
}

// 720 samples at 5 s make 3600 s, and at no more than 16 bytes each they take at most 11520 of the
// 12288 bytes allowed.
TEST(FigureHistory, HoldsAnHourAtThePollRateInAFewKilobytes) {
  FigureHistory history;
  EXPECT_EQ(history.capacity() * FigureHistory::kPeriod, 1h);
  EXPECT_LE(history.capacity() * sizeof(FigureSample), 12u * 1024);
}

TEST(FigureHistory, KeepsOnlyTheNewestCapacitySamplesInOrder) {
  FigureHistory history(4);
  // Ten samples in four slots overwrite 1 to 6 and leave 7 to 10, with the oldest in the middle of
  // the ring.
  for (uint32_t t = 1; t <= 10; ++t) history.Add(At(t));
  std::vector<FigureSample> all = history.Since(0);
  ASSERT_EQ(all.size(), 4u);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].at, 7 + i);

  std::vector<FigureSample> later = history.Since(8);
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later.front().at, 9u);

  history.Clear();
  EXPECT_TRUE(history.Since(0).empty());
  history.Add(At(11));
  ASSERT_EQ(history.Since(0).size(), 1u);
  EXPECT_EQ(history.Since(0).front().at, 11u);
}

TEST(FigureSample, ClampsToTheStoredRange) {
  const auto at = std::chrono::system_clock::time_point(1000s);
  FigureSample s = FigureSample::From(at, 19.96, 48.25, uint64_t{3} << 30, 7, 250);
  EXPECT_EQ(s.at, 1000u);
  EXPECT_EQ(s.tps_centi, 1996);
  // 48.25 × 10 is 482.5, and a half rounds away from zero.
  EXPECT_EQ(s.mspt_deci, 483);
  EXPECT_EQ(s.memory_mib, 3072);
  EXPECT_EQ(s.players, 7);
  EXPECT_EQ(s.cpu_percent, 100);

  FigureSample odd = FigureSample::From(at, -1, 1e9, uint64_t{1} << 60, -3, std::nan(""));
  EXPECT_EQ(odd.tps_centi, 0);
  EXPECT_EQ(odd.mspt_deci, 65535);
  // 2^60 bytes are 2^40 MiB, far above what 16 bits hold, so the value stops at the maximum
  // instead of wrapping.
  EXPECT_EQ(odd.memory_mib, 65535);
  EXPECT_EQ(odd.players, 0);
  EXPECT_EQ(odd.cpu_percent, 0);
}

TEST(FigureHistory, SamplerRecordsOnlyWhileRunningAndStartsAfreshPerSession) {
  FigureHistory history;
  // Atomic because the sampler thread uses them through the taker while the test thread reads them
  // and changes the pid.
  std::atomic<int> pid{0};
  std::atomic<uint32_t> clock{0};
  std::atomic<int> taken{0};
  FigureHistory::Taker taker{[&] { return pid.load(); },
                             [&]() -> std::optional<FigureSample> {
                               ++taken;
                               return At(++clock);
                             }};
  StopSignal stop;
  std::thread sampler([&] { history.RunSampler(taker, stop, 1ms); });
  // Gives up after 5000 tries, so a condition that never comes true ends in a failed expectation
  // below rather than a hang.
  auto wait_for = [&](auto done) {
    for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(1ms);
  };
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(taken.load(), 0);  // stopped: nothing taken
  pid = 41;
  wait_for([&] { return history.Since(0).size() >= 3; });
  pid = 42;
  const uint32_t switched = clock.load();
  wait_for([&] { return !history.Since(0).empty() && history.Since(0).front().at > switched + 1; });
  // The thread is joined before the locals its lambdas refer to go out of scope, and the ring is
  // then read at rest.
  stop.Close();
  sampler.join();
  std::vector<FigureSample> held = history.Since(0);
  ASSERT_FALSE(held.empty());
  EXPECT_GT(held.front().at, switched);  // the first session's samples are gone
}

TEST(FigureHistory, WritesColumns) {
  std::vector<FigureSample> samples{
      FigureSample::From(std::chrono::system_clock::time_point(10s), 20, 1.5, 512u << 20, 2, 12)};
  JsonWriter w;
  WriteJson(w, samples, 5s);
  EXPECT_EQ(std::move(w).str(),
            R"({"period":5,"at":[10],"tps":[20],"mspt":[1.5],"memory":[536870912],"players":[2],"cpu":[12]})");
}

}  // namespace
}  // namespace cobbleden
