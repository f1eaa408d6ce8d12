#include "platform/thread_priority.h"

#include <windows.h>

namespace cobbleden::platform {

void LowerThreadPriority() {
  // Below normal rather than the background mode, which would also lower
  // the thread's disk priority so far that a backup could stall for long
  // behind the game server's writes. Child processes do not inherit a
  // thread's priority on Windows.
  (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace cobbleden::platform
