/*
 * Turns two readings of the processor counters into a load from 0 to 100.
 */
#include "platform/host_figures.h"

namespace cobbleden::platform {

double CpuPercentBetween(const CpuSample& before, const CpuSample& after) {
  // Prevents division by zero and unsigned wraparound.
  if (after.total <= before.total || after.busy < before.busy) return 0;
  double percent = 100.0 * double(after.busy - before.busy) / double(after.total - before.total);
  return percent > 100 ? 100 : percent;
}

}  // namespace cobbleden::platform
