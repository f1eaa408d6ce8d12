// Scheduling of background threads.
#ifndef COBBLEDEN_PLATFORM_THREAD_PRIORITY_H_
#define COBBLEDEN_PLATFORM_THREAD_PRIORITY_H_

namespace cobbleden::platform {

// Lowers the calling thread's scheduling priority, so that background work
// (and on Linux the child processes this thread starts, which inherit it)
// yields the processor to threads answering requests. Best effort: a host
// that refuses leaves the priority as it was.
void LowerThreadPriority();

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_THREAD_PRIORITY_H_
