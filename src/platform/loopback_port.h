// Whether a TCP port on the loopback address is free for a listener.
#ifndef COBBLEDEN_PLATFORM_LOOPBACK_PORT_H_
#define COBBLEDEN_PLATFORM_LOOPBACK_PORT_H_

namespace cobbleden::platform {

// Opens a listener on 127.0.0.1:port and closes it at once. True when that
// worked, that is when a program that listens with the usual socket options
// could take the port now. Connections of an earlier listener that are
// still closing down do not count as holding the port.
bool LoopbackPortFree(int port);

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_LOOPBACK_PORT_H_
