#include "platform/gateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>

#include "base/file_util.h"
#include "base/strings.h"

namespace cobbleden::platform {

namespace {

constexpr uint32_t kRouteUp = 0x1;       // RTF_UP
constexpr uint32_t kRouteGateway = 0x2;  // RTF_GATEWAY

std::optional<uint32_t> Hex32(const std::string& s) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = v << 4 | uint32_t(d);
  }
  return v;
}

}  // namespace

std::string DefaultGatewayFromProcNetRoute(std::string_view table) {
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the column titles
  std::optional<uint32_t> best_gateway;
  uint64_t best_metric = std::numeric_limits<uint64_t>::max();
  while (std::getline(lines, line)) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    std::istringstream fields(line);
    std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
    if (!(fields >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
    std::optional<uint32_t> d = Hex32(dest), g = Hex32(gateway), f = Hex32(flags), m = Hex32(mask);
    if (!d || !g || !f || !m || *d != 0 || *m != 0) continue;
    if ((*f & kRouteUp) == 0 || (*f & kRouteGateway) == 0) continue;
    std::optional<int64_t> parsed = ParseInt(metric);
    if (!parsed || *parsed < 0) continue;
    uint64_t n = uint64_t(*parsed);
    if (!best_gateway || n < best_metric) {
      best_gateway = g;
      best_metric = n;
    }
  }
  if (!best_gateway) return "";
  // The kernel prints the address as it lies in memory (network byte order)
  // read as a host-order number, so storing the number back restores it.
  in_addr a{};
  a.s_addr = *best_gateway;
  char buf[INET_ADDRSTRLEN] = {0};
  if (!inet_ntop(AF_INET, &a, buf, sizeof buf)) return "";
  return buf;
}

std::string DefaultGateway() {
  Result<std::string> table = ReadFileLimited("/proc/net/route", 1 << 20);
  if (!table.ok()) return "";
  return DefaultGatewayFromProcNetRoute(*table);
}

}  // namespace cobbleden::platform
