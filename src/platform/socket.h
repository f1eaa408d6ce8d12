// Sockets: the host's headers for the address types and functions that are
// the same everywhere (sockaddr_in, inet_pton, htons, getaddrinfo, bind,
// connect, sendto), and wrappers for the parts that differ between hosts
// (closing, waiting, non-blocking and peeking transfers, errors, the
// options of a listener). A socket never passes to a child process.
#ifndef COBBLEDEN_PLATFORM_SOCKET_H_
#define COBBLEDEN_PLATFORM_SOCKET_H_

#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstddef>
#include <cstdint>
#include <string>

namespace cobbleden::platform {

// A descriptor on POSIX hosts, a SOCKET on Windows.
using Socket = intptr_t;
inline constexpr Socket kNoSocket = -1;

// Starts the host's socket library once (Winsock); true when usable.
bool StartNetworking();

// A new socket that no child process inherits, optionally non-blocking;
// kNoSocket on failure.
Socket OpenSocket(int family, int type, int protocol, bool non_blocking = false);
void CloseSocket(Socket s);
// Ends reading and writing (or only writing) without closing.
void ShutdownSocket(Socket s, bool write_only = false);

struct SocketReady {
  bool ready = false;   // the asked-for direction is ready
  bool hangup = false;  // the peer closed or reset the connection
  bool error = false;
};
// Waits up to timeout_ms (-1: without limit) until the socket can be read
// (or written, with for_write). Interruptions are retried.
SocketReady WaitSocket(Socket s, bool for_write, int timeout_ms);

// One send or receive. Never raises a signal for a closed peer; with
// dont_wait it never blocks; with peek the data stays queued. Gives the
// byte count, 0 for an orderly end (receive), -1 on error (see
// LastSocketErrorWouldBlock). Interruptions are retried.
long SendSome(Socket s, const char* data, size_t n, bool dont_wait = false);
long ReceiveSome(Socket s, char* buf, size_t n, bool peek = false, bool dont_wait = false);
bool LastSocketErrorWouldBlock();

// Starts a non-blocking connect; waits up to timeout_ms for it to finish.
bool ConnectWithin(Socket s, const sockaddr* addr, size_t addr_len, int timeout_ms);

// Asks the host to report the socket readable only once more than `bytes`
// - 1 bytes are queued. False where the host has no such option (Windows):
// the caller must then pace its own waiting.
bool SetReceiveLowWater(Socket s, int bytes);

// The options of a listening socket: the address is not shared with another
// listener (SO_REUSEADDR on POSIX, where it only lets closing connections
// be; SO_EXCLUSIVEADDRUSE on Windows, where SO_REUSEADDR would let another
// program take over the port), and the socket is not inherited.
void PrepareListener(Socket s);

// Why AcceptConnection gave no connection, and what the caller does next.
enum class AcceptFailure {
  kNone,
  // One waiting connection failed (its peer gave up before it was taken)
  // or the wait was interrupted: take the next at once.
  kTryAgain,
  // The process is short of descriptors or memory for now: try again
  // shortly.
  kTryLater,
  // The listener itself is closed or no longer listening.
  kListenerGone,
};
// Takes the next connection waiting on a listening socket, waiting until one
// comes. The connection is never inherited by a child process. On failure
// gives kNoSocket and the kind of failure in *failure; a failure never
// touches the listener or the connections still waiting on it.
Socket AcceptConnection(Socket listener, AcceptFailure* failure);

// Bounds every blocking receive and send on a connected socket.
void SetSocketTimeouts(Socket s, int receive_ms, int send_ms);

// The local or remote address of a connected socket as text and port.
bool SocketEndpoint(Socket s, bool peer, std::string* ip, int* port);

// An IPv4 or IPv6 address as text ("127.0.0.1", "::1") and its port; false
// for another family.
bool SocketAddressText(const sockaddr_storage& addr, std::string* ip, int* port);

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_SOCKET_H_
