// The recent figures of the game server for the dashboard's sparklines: a
// bounded ring of samples taken at the browser's poll rate while the server
// runs, so a page opened later still draws the last hour. Fixed at
// construction (16 bytes a sample, 11.5 KB an hour); adding never allocates.
#ifndef COBBLEDEN_HOST_FIGURE_HISTORY_H_
#define COBBLEDEN_HOST_FIGURE_HISTORY_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "base/json_writer.h"
#include "base/stop_signal.h"

namespace cobbleden {

// One sample. Stored compactly; the setters clamp to the stored range.
struct FigureSample {
  uint32_t at = 0;           // seconds since the Unix epoch
  uint16_t tps_centi = 0;    // ticks per second × 100; 0 when unknown
  uint16_t mspt_deci = 0;    // milliseconds per tick × 10; 0 when unknown
  uint16_t memory_mib = 0;   // the game server's memory in MiB
  uint16_t players = 0;      // players online
  uint8_t cpu_percent = 0;   // host processor load
  uint8_t reserved = 0;

  static FigureSample From(std::chrono::system_clock::time_point at, double tps, double mspt,
                           uint64_t memory_bytes, int players, double cpu_percent);
};
static_assert(sizeof(FigureSample) <= 16);

class FigureHistory {
 public:
  static constexpr std::chrono::seconds kPeriod{5};
  static constexpr size_t kCapacity = 720;  // one hour at kPeriod

  explicit FigureHistory(size_t capacity = kCapacity);
  FigureHistory(const FigureHistory&) = delete;
  FigureHistory& operator=(const FigureHistory&) = delete;

  // Appends a sample, dropping the oldest when full.
  void Add(const FigureSample& sample);
  // Forgets every sample (a new server session begins).
  void Clear();
  // The samples taken after `since` (seconds since the epoch; 0 for all),
  // oldest first.
  std::vector<FigureSample> Since(uint32_t since) const;
  size_t capacity() const { return ring_.size(); }

  // The sampler: every `period` until `stop` closes, asks `take` for a
  // sample (none while the server is stopped) and the server's pid; a pid
  // that differs from the last one seen running starts a new session, so
  // the ring holds only the current one. Run it on a thread of its own.
  struct Taker {
    std::function<int()> pid;                             // 0 when stopped
    std::function<std::optional<FigureSample>()> sample;  // called while running
  };
  void RunSampler(const Taker& taker, StopSignal& stop, std::chrono::milliseconds period = kPeriod);

 private:
  mutable std::mutex mu_;
  // Guarded by mu_.
  std::vector<FigureSample> ring_;  // fixed size
  size_t next_ = 0;                 // where the next sample goes
  size_t count_ = 0;                // samples held, at most ring_.size()
};

// {"period":5,"at":[...],"tps":[...],"mspt":[...],"memory":[...],"players":[...],"cpu":[...]}:
// columns, oldest first; memory in bytes, tps and mspt as decimals.
void WriteJson(JsonWriter& w, const std::vector<FigureSample>& samples, std::chrono::seconds period);

}  // namespace cobbleden

#endif  // COBBLEDEN_HOST_FIGURE_HISTORY_H_
