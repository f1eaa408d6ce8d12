/*
 * Performs one server list ping over a non-blocking socket. MinecraftPing dials, sends handshake
 * and status request together, then reads packet length, packet id, text length and JSON text in
 * that order through a Reader. Connecting and exchanging each have a deadline, and each wait is
 * given only the time left until it. Errors are not passed to the caller: the returned PingStatus
 * shows how far the ping got. The VarInt and description helpers work on plain data and need no
 * connection.
 */
#include "server/ping.h"

#include <cstring>

#include "base/strings.h"
#include "platform/socket.h"

namespace cobbleden {

namespace {

using Clock = std::chrono::steady_clock;

// Checked against the announced length before any text is read, so a huge announcement is not
// buffered. Exactly 2000000 bytes still pass.
constexpr uint64_t kMaxStatusText = 2000000;
constexpr int kProtocolVersion = 765;

// Never negative, because poll-style waits take a negative timeout as no limit. Less than a full
// millisecond counts as 0, which Fill treats as expired.
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : int(left);
}

using platform::Socket;

// A TCP connection to host:port made within the time limit, or kNoSocket.
Socket Dial(const std::string& host, int port, std::chrono::milliseconds limit) {
  if (!platform::StartNetworking()) return platform::kNoSocket;
  // Taken once, before the lookup, so all addresses of the host share a single limit instead of
  // getting one each.
  const auto deadline = Clock::now() + limit;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return -1;
  Socket connected = platform::kNoSocket;
  // Addresses are tried in the order the resolver gives them until one connects. A failed socket
  // is closed before the next try; the connected one belongs to the caller.
  for (addrinfo* a = list; a && connected == platform::kNoSocket; a = a->ai_next) {
    Socket fd = platform::OpenSocket(a->ai_family, a->ai_socktype, a->ai_protocol, /*non_blocking=*/true);
    if (fd == platform::kNoSocket) continue;
    if (platform::ConnectWithin(fd, a->ai_addr, a->ai_addrlen, RemainingMs(deadline))) {
      connected = fd;
      break;
    }
    platform::CloseSocket(fd);
  }
  freeaddrinfo(list);
  return connected;
}

// Reads from the connection through a 4096-byte buffer, every read bounded
// by one deadline.
class Reader {
 public:
  // Only borrows the socket; MinecraftPing closes it.
  Reader(Socket fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}

  // Appends exactly n bytes to *out; false on a short read or the deadline.
  bool ReadFull(uint64_t n, std::string* out) {
    // A request may span several receives: 5000 bytes need at least two fills. Bytes received
    // beyond n stay in buf_ for the next call, and after a failure *out may hold a part.
    while (n > 0) {
      if (pos_ == buf_.size() && !Fill()) return false;
      size_t take = size_t(std::min<uint64_t>(n, buf_.size() - pos_));
      out->append(buf_, pos_, take);
      pos_ += take;
      n -= take;
    }
    return true;
  }

  // Takes single bytes until one has its high bit clear or five are read, so nothing of the next
  // field is consumed. ReadVarInt then decodes them, and refuses five bytes that all have the bit
  // set.
  Result<uint64_t> VarInt() {
    std::string bytes;
    for (int i = 0; i < 5; i++) {
      if (!ReadFull(1, &bytes)) return InvalidError("EOF");
      if (!(uint8_t(bytes.back()) & 0x80)) break;
    }
    std::string_view view = bytes;
    return ReadVarInt(&view);
  }

 private:
  // Called only once buf_ is used up, since it overwrites the old contents.
  bool Fill() {
    char chunk[4096];
    while (true) {
      int left = RemainingMs(deadline_);
      if (left == 0) return false;
      const platform::SocketReady ready = platform::WaitSocket(fd_, false, left);
      // None of the three set means the wait ran out. A hangup or error still goes on to the
      // receive, which returns any remaining data or the failure.
      if (!ready.ready && !ready.hangup && !ready.error) return false;
      long n = platform::ReceiveSome(fd_, chunk, sizeof chunk);
      // A wake-up without data is not an end: wait again, with the time that is left.
      if (n < 0 && platform::LastSocketErrorWouldBlock()) continue;
      if (n <= 0) return false;
      buf_.assign(chunk, size_t(n));
      pos_ = 0;
      return true;
    }
  }

  const Socket fd_;
  const Clock::time_point deadline_;
  std::string buf_;
  size_t pos_ = 0;
};

// The socket may take only part of the data, so the sent part is dropped and the rest tried again.
// When it can take nothing, the loop waits for it to become writable.
void SendAll(Socket fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    long n = platform::SendSome(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(size_t(n));
      continue;
    }
    if (n < 0 && platform::LastSocketErrorWouldBlock()) {
      if (platform::WaitSocket(fd, true, RemainingMs(deadline)).ready) continue;
    }
    return;  // a broken connection shows up as a failed read
  }
}

// The fields of the status JSON, read as strictly as a typed decoder would:
// a value of the wrong type fails the whole decode.
bool DecodeStatus(const Json& root, PingStatus* out) {
  if (!root.is_object()) return false;
  JsonFieldReader top(root, "statusResponse");
  Json version, players, description;
  top.Read("version", version);
  top.Read("players", players);
  top.Read("description", description);
  if (!top.status().ok()) return false;
  JsonFieldReader v(version, "version");
  JsonFieldReader p(players, "players");
  // Filled locally and copied out at the end, so a failed decode leaves *out untouched. The online
  // and latency_ms fields are left to the caller.
  PingStatus s;
  v.Read("name", s.version);
  p.Read("max", s.players_max);
  p.Read("online", s.players_online);
  if (!v.status().ok() || !p.status().ok()) return false;
  s.motd = FlattenDescription(description);
  *out = s;
  return true;
}

}  // namespace

void WriteJson(JsonWriter& w, const PingStatus& p) {
  w.BeginObject()
      .Field("online", p.online)
      .Field("playersOnline", p.players_online)
      .Field("playersMax", p.players_max)
      .Field("version", p.version)
      .Field("motd", p.motd)
      .Key("latencyMs").Int(p.latency_ms)
      .EndObject();
}

// Example: 765 gives 0xFD (its low seven bits, 0x7D, plus the high bit), then 765 >> 7 = 5 as the
// last byte.
void AppendVarInt(std::string& out, uint32_t value) {
  while (value >= 0x80) {
    out.push_back(char(uint8_t(value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(char(value));
}

Result<uint64_t> ReadVarInt(std::string_view* in) {
  uint64_t value = 0;
  for (int i = 0; i < 5; i++) {
    if (in->empty()) return InvalidError(i == 0 ? "EOF" : "unexpected EOF");
    uint8_t b = uint8_t(in->front());
    in->remove_prefix(1);
    // Widened before the shift because the fifth group moves by 28 bits and can pass 32 bits. For
    // FD 05 the sum is 125 + 5 * 128 = 765.
    value |= uint64_t(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) return value;
  }
  return InvalidError("varint too big");
}

std::string StatusRequestBytes(std::string_view host, int port) {
  std::string body;
  AppendVarInt(body, 0x00);
  AppendVarInt(body, kProtocolVersion);
  AppendVarInt(body, uint32_t(host.size()));
  body.append(host);
  body.push_back(char((port >> 8) & 0xFF));
  body.push_back(char(port & 0xFF));
  AppendVarInt(body, 1);
  std::string packet;
  AppendVarInt(packet, uint32_t(body.size()));
  packet += body;
  // The explicit length keeps the zero byte, at which a plain literal would end.
  packet += std::string("\x01\x00", 2);
  return packet;
}

namespace {

// How deep a description's nesting is followed; a server list entry never
// comes near it, and it keeps a hostile answer from exhausting the stack.
constexpr int kMaxDescriptionDepth = 32;

void AppendDescription(const Json& d, int depth, std::string& out) {
  // The outermost value has depth 0, so 33 levels contribute text. Deeper parts are dropped
  // without failing the rest.
  if (depth > kMaxDescriptionDepth) return;
  if (d.is_string()) {
    out += d.get_ref<const std::string&>();
  } else if (d.is_array()) {
    for (const Json& e : d) AppendDescription(e, depth + 1, out);
  } else if (d.is_object()) {
    // A text component: its own text, then its "extra" children in order
    // (a coloured MOTD keeps its words there).
    auto text = d.find("text");
    if (text != d.end() && text->is_string()) out += text->get_ref<const std::string&>();
    auto extra = d.find("extra");
    if (extra != d.end() && extra->is_array()) {
      for (const Json& e : *extra) AppendDescription(e, depth + 1, out);
    }
  }
}

}  // namespace

std::string FlattenDescription(const Json& description) {
  std::string out;
  AppendDescription(description, 0, out);
  return out;
}

PingStatus MinecraftPing(const std::string& host, int port, PingTimeouts timeouts) {
  const auto start = Clock::now();
  PingStatus result;
  std::string dial_host = host;
  // An IPv6 address in brackets, such as "[::1]", has to lose them for the lookup. The handshake
  // still carries the host as it was given.
  if (StartsWith(dial_host, "[") && EndsWith(dial_host, "]")) {
    dial_host = dial_host.substr(1, dial_host.size() - 2);
  }
  Socket fd = Dial(dial_host, port, timeouts.connect);
  if (fd == platform::kNoSocket) return result;
  result.online = true;
  // Starts after the connection is made, so a slow connect does not eat into the time for the
  // answer.
  const auto deadline = Clock::now() + timeouts.exchange;

  SendAll(fd, StatusRequestBytes(host, port), deadline);
  Reader reader(fd, deadline);
  Result<uint64_t> length = reader.VarInt();
  // The first error is handed along and stops further reads. Packet length and id are read only to
  // get past them; their values are not checked.
  Result<uint64_t> id = length.ok() ? reader.VarInt() : length;
  Result<uint64_t> text_length = id.ok() ? reader.VarInt() : id;
  std::string text;
  bool complete = text_length.ok() && *text_length <= kMaxStatusText &&
                  reader.ReadFull(*text_length, &text);
  platform::CloseSocket(fd);
  if (!complete) return result;

  Result<Json> decoded = ParseJson(text);
  PingStatus status;
  bool ok = decoded.ok() && DecodeStatus(*decoded, &status);
  const int64_t latency =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // The whole text arrived but could not be decoded: the latency is kept and the other fields stay
  // at their defaults. An incomplete answer has returned earlier with latency 0.
  if (!ok) {
    result.latency_ms = latency;
    return result;
  }
  status.online = true;
  status.latency_ms = latency;
  return status;
}

}  // namespace cobbleden
