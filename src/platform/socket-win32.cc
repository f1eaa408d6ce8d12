/*
 * Winsock versions of the socket wrappers: opening, waiting, transferring, connecting and
 * accepting. A Socket value is turned back into a SOCKET by S before it reaches Winsock, and
 * failures come out as kNoSocket, -1 or false. OpenSocket starts Winsock itself, so its callers
 * need no start-up call of their own. One-off non-blocking transfers go through NonBlockingFor,
 * which switches the mode for just the length of the call.
 */
#include "platform/socket.h"

#include <windows.h>

#include "platform/win32_util.h"

namespace cobbleden::platform {

namespace {

SOCKET S(Socket s) { return SOCKET(s); }

// Winsock has no per-call "don't wait" flag: the socket is switched to
// non-blocking mode for the call.
class NonBlockingFor {
 public:
  NonBlockingFor(Socket s, bool on) : s_(s), on_(on) {
    u_long one = 1;
    if (on_) ioctlsocket(S(s_), FIONBIO, &one);
  }
  ~NonBlockingFor() {
    u_long zero = 0;
    if (on_) ioctlsocket(S(s_), FIONBIO, &zero);
  }

 private:
  Socket s_;
  bool on_;
};

}  // namespace

bool StartNetworking() { return win32::EnsureWinsock(); }

Socket OpenSocket(int family, int type, int protocol, bool non_blocking) {
  if (!StartNetworking()) return kNoSocket;
  // The no-inherit flag applies from creation, so there is no moment at which a child process
  // could take the handle. The overlapped flag is needed for the timeouts of SetSocketTimeouts to
  // work on a socket made by WSASocketW.
  SOCKET s = WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT | WSA_FLAG_OVERLAPPED);
  if (s == INVALID_SOCKET) return kNoSocket;
  if (non_blocking) {
    u_long one = 1;
    ioctlsocket(s, FIONBIO, &one);
  }
  return Socket(s);
}

void CloseSocket(Socket s) {
  if (s != kNoSocket) closesocket(S(s));
}

void ShutdownSocket(Socket s, bool write_only) { ::shutdown(S(s), write_only ? SD_SEND : SD_BOTH); }

SocketReady WaitSocket(Socket s, bool for_write, int timeout_ms) {
  WSAPOLLFD p{};
  p.fd = S(s);
  p.events = for_write ? POLLWRNORM : POLLRDNORM;
  const int r = WSAPoll(&p, 1, timeout_ms);
  SocketReady out;
  // A timeout (0) and a failed poll (negative) both give a result with all three flags false.
  if (r <= 0) return out;
  out.ready = (p.revents & (for_write ? POLLWRNORM : POLLRDNORM)) != 0;
  out.hangup = (p.revents & POLLHUP) != 0;
  out.error = (p.revents & (POLLERR | POLLNVAL)) != 0;
  return out;
}

long SendSome(Socket s, const char* data, size_t n, bool dont_wait) {
  NonBlockingFor mode(s, dont_wait);
  // Winsock takes an int length, so a larger request is cut to 2147483647 bytes; the caller learns
  // from the returned count how much went out and sends the rest itself.
  const int len = n > 0x7fffffff ? 0x7fffffff : int(n);
  const int r = ::send(S(s), data, len, 0);
  return r == SOCKET_ERROR ? -1 : long(r);
}

long ReceiveSome(Socket s, char* buf, size_t n, bool peek, bool dont_wait) {
  NonBlockingFor mode(s, dont_wait);
  const int len = n > 0x7fffffff ? 0x7fffffff : int(n);
  const int r = ::recv(S(s), buf, len, peek ? MSG_PEEK : 0);
  return r == SOCKET_ERROR ? -1 : long(r);
}

bool LastSocketErrorWouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }

bool ConnectWithin(Socket s, const sockaddr* addr, size_t addr_len, int timeout_ms) {
  if (::connect(S(s), addr, int(addr_len)) == 0) return true;
  // On a non-blocking socket this code means the connect is under way; another code is a final
  // failure. A blocking socket waits inside connect instead, where timeout_ms has no effect.
  if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
  WSAPOLLFD p{};
  p.fd = S(s);
  p.events = POLLWRNORM;
  if (WSAPoll(&p, 1, timeout_ms) != 1) return false;
  int err = 0;
  int len = sizeof err;
  // The poll only tells that the attempt has ended. SO_ERROR holds its outcome, with 0 for an
  // established connection.
  return getsockopt(S(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) == 0 && err == 0 &&
         (p.revents & POLLWRNORM);
}

bool SetReceiveLowWater(Socket s, int bytes) { return false; }

void PrepareListener(Socket s) {
  BOOL yes = TRUE;
  // Has to be set before the socket is bound to take effect.
  setsockopt(S(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  SetHandleInformation(reinterpret_cast<HANDLE>(S(s)), HANDLE_FLAG_INHERIT, 0);
}

Socket AcceptConnection(Socket listener, AcceptFailure* failure) {
  const SOCKET s = ::accept(S(listener), nullptr, nullptr);
  if (s != INVALID_SOCKET) {
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    *failure = AcceptFailure::kNone;
    return Socket(s);
  }
  // Sorts the error by what the caller can do: wait for resources, give up on the listener, or
  // simply accept again.
  switch (WSAGetLastError()) {
    case WSAEMFILE:
    case WSAENOBUFS:
    case WSAENETDOWN:
      *failure = AcceptFailure::kTryLater;
      break;
    case WSAENOTSOCK:
    case WSAEINVAL:
    case WSAEOPNOTSUPP:
    case WSAEFAULT:
    case WSANOTINITIALISED:
      *failure = AcceptFailure::kListenerGone;
      break;
    default:
      // WSAECONNRESET (the peer gave up before its connection was taken),
      // WSAEINTR, WSAEWOULDBLOCK.
      *failure = AcceptFailure::kTryAgain;
      break;
  }
  return kNoSocket;
}

void SetSocketTimeouts(Socket s, int receive_ms, int send_ms) {
  // Winsock takes these timeouts as a DWORD of milliseconds, not as a timeval; 0 means no limit.
  const DWORD rcv = DWORD(receive_ms);
  const DWORD snd = DWORD(send_ms);
  setsockopt(S(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&rcv), sizeof rcv);
  setsockopt(S(s), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&snd), sizeof snd);
}

bool SocketEndpoint(Socket s, bool peer, std::string* ip, int* port) {
  sockaddr_storage addr{};
  int len = sizeof addr;
  const int r = peer ? ::getpeername(S(s), reinterpret_cast<sockaddr*>(&addr), &len)
                     : ::getsockname(S(s), reinterpret_cast<sockaddr*>(&addr), &len);
  return r == 0 && SocketAddressText(addr, ip, port);
}

}  // namespace cobbleden::platform
