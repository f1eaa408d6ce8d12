/*
 * Wraps the Linux socket calls behind the portable Socket type. Failures come back as return
 * values, with errno left for LastSocketErrorWouldBlock to interpret. Polls, sends and receives
 * interrupted by a signal are retried here, so callers don't see EINTR from them.
 */
#include "platform/socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace cobbleden::platform {

bool StartNetworking() { return true; }

Socket OpenSocket(int family, int type, int protocol, bool non_blocking) {
  // Setting close-on-exec at creation leaves no gap in which another thread could fork and exec a
  // child that inherits the socket.
  const int fd = ::socket(family, type | SOCK_CLOEXEC | (non_blocking ? SOCK_NONBLOCK : 0), protocol);
  return fd < 0 ? kNoSocket : Socket(fd);
}

void CloseSocket(Socket s) {
  if (s >= 0) ::close(int(s));
}

void ShutdownSocket(Socket s, bool write_only) { ::shutdown(int(s), write_only ? SHUT_WR : SHUT_RDWR); }

SocketReady WaitSocket(Socket s, bool for_write, int timeout_ms) {
  // POLLRDHUP must be asked for and reports that the peer closed its sending half; poll reports
  // POLLHUP, POLLERR and POLLNVAL unasked.
  pollfd p{int(s), short(for_write ? POLLOUT : (POLLIN | POLLRDHUP)), 0};
  int r;
  do {
    r = ::poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  SocketReady out;
  // A timeout and a failed poll look the same to the caller: a default SocketReady.
  if (r <= 0) return out;
  out.ready = (p.revents & (for_write ? POLLOUT : POLLIN)) != 0;
  out.hangup = (p.revents & (POLLHUP | POLLRDHUP)) != 0;
  out.error = (p.revents & (POLLERR | POLLNVAL)) != 0;
  return out;
}

long SendSome(Socket s, const char* data, size_t n, bool dont_wait) {
  while (true) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a fatal SIGPIPE.
    // The count returned may be less than n.
    const ssize_t r = ::send(int(s), data, n, MSG_NOSIGNAL | (dont_wait ? MSG_DONTWAIT : 0));
    if (r < 0 && errno == EINTR) continue;
    return long(r);
  }
}

long ReceiveSome(Socket s, char* buf, size_t n, bool peek, bool dont_wait) {
  while (true) {
    const ssize_t r = ::recv(int(s), buf, n, (peek ? MSG_PEEK : 0) | (dont_wait ? MSG_DONTWAIT : 0));
    if (r < 0 && errno == EINTR) continue;
    return long(r);
  }
}

// Only meaningful straight after the failed call, before anything else changes errno.
bool LastSocketErrorWouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

bool ConnectWithin(Socket s, const sockaddr* addr, size_t addr_len, int timeout_ms) {
  if (::connect(int(s), addr, socklen_t(addr_len)) == 0) return true;
  // Only a non-blocking socket gets this far with EINPROGRESS; on a blocking one connect itself
  // does the waiting.
  if (errno != EINPROGRESS) return false;
  pollfd p{int(s), POLLOUT, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  int err = 0;
  socklen_t len = sizeof err;
  // A refused connection also makes the socket writable, so SO_ERROR decides. A timeout leaves r
  // at 0 and returns false.
  return r == 1 && getsockopt(int(s), SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

bool SetReceiveLowWater(Socket s, int bytes) {
  return setsockopt(int(s), SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0;
}

void PrepareListener(Socket s) {
  int yes = 1;
  // Lets a restarted listener bind while old connections on the port are still in TIME_WAIT.
  setsockopt(int(s), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  fcntl(int(s), F_SETFD, FD_CLOEXEC);
}

Socket AcceptConnection(Socket listener, AcceptFailure* failure) {
  // Linux does not pass the listener's descriptor flags on to accepted sockets, so close-on-exec
  // is requested again.
  const int fd = ::accept4(int(listener), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) {
    *failure = AcceptFailure::kNone;
    return Socket(fd);
  }
  // When descriptors or memory run out, the connection stays queued and an instant retry would
  // fail again, hence kTryLater.
  switch (errno) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      *failure = AcceptFailure::kTryLater;
      break;
    case EBADF:
    case EINVAL:
    case ENOTSOCK:
    case EOPNOTSUPP:
    case EFAULT:
      *failure = AcceptFailure::kListenerGone;
      break;
    default:
      // EINTR, ECONNABORTED, EPROTO, EPERM and the network errors that
      // Linux passes on from the connection being taken.
      *failure = AcceptFailure::kTryAgain;
      break;
  }
  return kNoSocket;
}

void SetSocketTimeouts(Socket s, int receive_ms, int send_ms) {
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000. Zero means no
  // timeout.
  timeval rcv{receive_ms / 1000, (receive_ms % 1000) * 1000};
  timeval snd{send_ms / 1000, (send_ms % 1000) * 1000};
  setsockopt(int(s), SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv);
  setsockopt(int(s), SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
}

bool SocketEndpoint(Socket s, bool peer, std::string* ip, int* port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int r = peer ? ::getpeername(int(s), reinterpret_cast<sockaddr*>(&addr), &len)
                     : ::getsockname(int(s), reinterpret_cast<sockaddr*>(&addr), &len);
  return r == 0 && SocketAddressText(addr, ip, port);
}

}  // namespace cobbleden::platform
