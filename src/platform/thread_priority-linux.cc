#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace cobbleden::platform {

void LowerThreadPriority() {
  // On Linux the nice value belongs to the thread (the task), not the whole
  // process; 10 is the customary value for background work.
  (void)setpriority(PRIO_PROCESS, id_t(gettid()), 10);
}

}  // namespace cobbleden::platform
