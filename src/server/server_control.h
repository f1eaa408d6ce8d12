// The owner's start and restart of the game server: the process's own
// operations plus the short watch after a start that tells a server that
// runs from one that died at once.
#ifndef COBBLEDEN_SERVER_SERVER_CONTROL_H_
#define COBBLEDEN_SERVER_SERVER_CONTROL_H_

#include <chrono>

#include "base/status.h"
#include "server/process.h"

namespace cobbleden {

// How long a start watches a new child before it reports.
inline constexpr std::chrono::milliseconds kStartSettleTime{850};

// Starts the server (kConflict when it cannot start) and watches it for
// kStartSettleTime: a child that exited in that time is kInternal, with the
// exit's reason and a hint to the console.
Status StartServerAndSettle(ServerProcess& process);
// Stops the server when it runs, then starts it (kConflict on failure).
Status RestartServer(ServerProcess& process);

// The Java version the installer is asked for: 21 or 25 as requested,
// anything else 25.
int SupportedJavaMajor(int requested);

}  // namespace cobbleden

#endif  // COBBLEDEN_SERVER_SERVER_CONTROL_H_
