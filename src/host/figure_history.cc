/*
 * Keeps the latest samples in a ring of fixed size and hands them out by time. RunSampler fills
 * the ring through Add and empties it through Clear when a new pid appears, while other threads
 * may call Since, which copies samples out under the same mutex. WriteJson works on such a copy
 * and takes no lock.
 */
#include "host/figure_history.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cobbleden {

namespace {

// Rounds to the nearest integer from 0 to T's maximum; NaN, infinities and negatives give 0. The
// bound comes before the cast, as converting an out-of-range double is undefined. For uint16_t,
// 482.5 gives 483 and 1e10 gives 65535.
template <typename T>
T Clamped(double v) {
  if (!std::isfinite(v) || v <= 0) return 0;
  const double top = static_cast<double>(std::numeric_limits<T>::max());
  return static_cast<T>(std::lround(std::min(v, top)));
}

}  // namespace

FigureSample FigureSample::From(std::chrono::system_clock::time_point at, double tps, double mspt,
                                uint64_t memory_bytes, int players, double cpu_percent) {
  FigureSample s;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
  s.at = Clamped<uint32_t>(static_cast<double>(secs));
  s.tps_centi = Clamped<uint16_t>(tps * 100);
  s.mspt_deci = Clamped<uint16_t>(mspt * 10);
  s.memory_mib = Clamped<uint16_t>(static_cast<double>(memory_bytes) / (1024.0 * 1024.0));
  s.players = Clamped<uint16_t>(players);
  // A NaN passes through std::min as its first argument and becomes 0 in Clamped.
  s.cpu_percent = Clamped<uint8_t>(std::min(cpu_percent, 100.0));
  return s;
}

// At least one slot, since Add and Since take remainders by the ring's size.
FigureHistory::FigureHistory(size_t capacity) : ring_(std::max<size_t>(capacity, 1)) {}

void FigureHistory::Add(const FigureSample& sample) {
  std::lock_guard lock(mu_);
  ring_[next_] = sample;
  next_ = (next_ + 1) % ring_.size();
  count_ = std::min(count_ + 1, ring_.size());
}

void FigureHistory::Clear() {
  std::lock_guard lock(mu_);
  next_ = 0;
  count_ = 0;
}

std::vector<FigureSample> FigureHistory::Since(uint32_t since) const {
  std::lock_guard lock(mu_);
  std::vector<FigureSample> out;
  out.reserve(count_);
  // The oldest sample's slot; adding the size first keeps the subtraction from wrapping below
  // zero. With 4 slots after 10 samples, next_ is 2 and count_ is 4, so first is (2 + 4 - 4) % 4 =
  // 2.
  const size_t first = (next_ + ring_.size() - count_) % ring_.size();
  for (size_t i = 0; i < count_; ++i) {
    const FigureSample& s = ring_[(first + i) % ring_.size()];
    // Strictly later, so a caller passing the last time it holds does not get that sample again.
    if (s.at > since) out.push_back(s);
  }
  return out;
}

void FigureHistory::RunSampler(const Taker& taker, StopSignal& stop, std::chrono::milliseconds period) {
  int session = 0;
  do {
    const int pid = taker.pid();
    if (pid != 0) {
      // A stop (pid 0) leaves session and ring as they are, so the last run's samples stay
      // readable until a different pid appears.
      if (pid != session) {
        Clear();
        session = pid;
      }
      if (std::optional<FigureSample> s = taker.sample()) Add(*s);
    }
  } while (!stop.WaitFor(period));
}

void WriteJson(JsonWriter& w, const std::vector<FigureSample>& samples, std::chrono::seconds period) {
  w.BeginObject();
  w.Key("period").Int(period.count());
  w.Key("at").BeginArray();
  for (const FigureSample& s : samples) w.Uint(s.at);
  w.EndArray();
  w.Key("tps").BeginArray();
  for (const FigureSample& s : samples) w.Double(s.tps_centi / 100.0);
  w.EndArray();
  w.Key("mspt").BeginArray();
  for (const FigureSample& s : samples) w.Double(s.mspt_deci / 10.0);
  w.EndArray();
  w.Key("memory").BeginArray();
  for (const FigureSample& s : samples) w.Uint(uint64_t{s.memory_mib} * 1024 * 1024);
  w.EndArray();
  w.Key("players").BeginArray();
  for (const FigureSample& s : samples) w.Int(s.players);
  w.EndArray();
  w.Key("cpu").BeginArray();
  for (const FigureSample& s : samples) w.Int(s.cpu_percent);
  w.EndArray();
  w.EndObject();
}

}  // namespace cobbleden
