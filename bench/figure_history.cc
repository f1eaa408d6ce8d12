// The dashboard's figure history: the cost of adding a sample, and of the
// history route with a full hour (720 samples) and with only the newest,
// as the page asks after each status answer; and the ring's size.
//
//   ninja -C build bench && build/bench/figure_history
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "host/figure_history.h"

using namespace cobbleden;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Ms;
using bench::Percentile;

FigureSample Sample(uint32_t i) {
  return FigureSample::From(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000 + 5 * i)),
                            19.5 + (i % 5) * 0.1, 12.0 + (i % 7), (2048ull + i % 300) << 20, int(i % 9), i % 100);
}

}  // namespace

int main() {
  FigureHistory history;
  const int adds = 1'000'000;
  auto t0 = Clock::now();
  for (int i = 0; i < adds; i++) history.Add(Sample(uint32_t(i)));
  printf("add: %.1f ns per sample\n", Ms(Clock::now() - t0) * 1e6 / adds);
  printf("ring: %zu samples x %zu bytes = %zu bytes (one hour at %lld s)\n", history.capacity(),
         sizeof(FigureSample), history.capacity() * sizeof(FigureSample),
         static_cast<long long>(FigureHistory::kPeriod.count()));

  const uint32_t newest = history.Since(0).back().at;
  for (uint32_t since : {0u, newest - 5}) {
    std::vector<double> times;
    size_t bytes = 0;
    for (int i = 0; i < 2000; i++) {
      auto t = Clock::now();
      JsonWriter w;
      WriteJson(w, history.Since(since), FigureHistory::kPeriod);
      bytes = w.str().size();
      times.push_back(Ms(Clock::now() - t));
    }
    printf("history answer, %s: %zu bytes, p50 %.3f ms, p99 %.3f ms\n", since ? "newest sample only" : "full hour",
           bytes, Percentile(times, 0.5), Percentile(times, 0.99));
  }
  return 0;
}
