// The monotonic clock: schedules that must neither fire all at once nor
// stall when the computer's wall clock is changed count on it.
#ifndef COBBLEDEN_BASE_STEADY_TIME_H_
#define COBBLEDEN_BASE_STEADY_TIME_H_

#include <chrono>

namespace cobbleden {

using SteadyTime = std::chrono::steady_clock::time_point;
inline SteadyTime SteadyNow() { return std::chrono::steady_clock::now(); }

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_STEADY_TIME_H_
