// The Minecraft Java-edition server list ping: how a game client fills its
// server list. The panel asks its own server whether it accepts players,
// for the dashboard's ONLINE light, player counts, version and message of
// the day. One ping takes at most about 2.7 seconds (1.2 s to connect, 1.5 s
// for the exchange).
#ifndef COBBLEDEN_SERVER_PING_H_
#define COBBLEDEN_SERVER_PING_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/status.h"

namespace cobbleden {

struct PingStatus {
  bool online = false;  // the TCP connection to the game port succeeded
  int players_online = 0;
  int players_max = 0;
  std::string version;
  std::string motd;
  int64_t latency_ms = 0;
};

void WriteJson(JsonWriter& w, const PingStatus& p);

struct PingTimeouts {
  std::chrono::milliseconds connect{1200};
  std::chrono::milliseconds exchange{1500};
};

// Pings host:port. Never fails: an unreachable server is offline, and a
// server that connects but answers badly is online with nothing else known.
PingStatus MinecraftPing(const std::string& host, int port, PingTimeouts timeouts = {});

// VarInt: 7 bits per byte, least significant group first, the high bit set
// on every byte but the last.
void AppendVarInt(std::string& out, uint32_t value);
// Reads a VarInt from the front of *in (at most 5 bytes). Errors: "varint
// too big", or "EOF" when the input ends first.
Result<uint64_t> ReadVarInt(std::string_view* in);

// The handshake packet (next state: status) with its length prefix,
// followed by the status request.
std::string StatusRequestBytes(std::string_view host, int port);

// The text of a status "description": a string as it is, an array's
// elements joined, an object's "text" member followed by its "extra"
// elements, each flattened the same way; anything else "". Nesting deeper
// than 32 levels is left out.
std::string FlattenDescription(const Json& description);

}  // namespace cobbleden

#endif  // COBBLEDEN_SERVER_PING_H_
