/*
 * Starts and restarts the game server through its ServerProcess: the settling start blocks the
 * caller's thread for the whole watch and then asks whether the child still runs, while a restart
 * returns without that watch.
 */
#include "server/server_control.h"

#include <thread>

#include "base/strings.h"

namespace cobbleden {

Status StartServerAndSettle(ServerProcess& process) {
  TRY(process.Start());
  std::this_thread::sleep_for(kStartSettleTime);
  if (process.Running()) return Status::Ok();
  return InternalError(Nonempty(process.GetMetrics().exit_error, "Minecraft exited immediately during startup"))
      .WithHint("Open Console in the panel to see the Java/Paper startup message.");
}

Status RestartServer(ServerProcess& process) {
  if (process.Running()) TRY(process.Stop());
  return process.Start();
}

int SupportedJavaMajor(int requested) { return requested == 21 || requested == 25 ? requested : 25; }

}  // namespace cobbleden
