#include "platform/gateway.h"

// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <cstdio>
#include <limits>

namespace cobbleden::platform {

// From the IP helper's routing table: among the default IPv4 routes that go
// through a gateway, the lowest route metric wins, then the lowest metric
// of the route's interface.
std::string DefaultGateway() {
  PMIB_IPFORWARD_TABLE2 table = nullptr;
  if (GetIpForwardTable2(AF_INET, &table) != NO_ERROR || !table) return "";
  std::string best;
  unsigned long long best_route = std::numeric_limits<unsigned long long>::max();
  unsigned long long best_if = std::numeric_limits<unsigned long long>::max();
  for (ULONG i = 0; i < table->NumEntries; i++) {
    const MIB_IPFORWARD_ROW2& row = table->Table[i];
    if (row.DestinationPrefix.PrefixLength != 0) continue;
    if (row.DestinationPrefix.Prefix.si_family != AF_INET || row.NextHop.si_family != AF_INET) continue;
    const uint32_t hop = ntohl(row.NextHop.Ipv4.sin_addr.s_addr);
    if (hop == 0) continue;
    MIB_IPINTERFACE_ROW iface{};
    iface.Family = AF_INET;
    iface.InterfaceLuid = row.InterfaceLuid;
    unsigned long long if_metric = std::numeric_limits<unsigned long long>::max();
    if (GetIpInterfaceEntry(&iface) == NO_ERROR) {
      if (!iface.Connected) continue;
      if_metric = iface.Metric;
    }
    if (row.Metric < best_route || (row.Metric == best_route && if_metric < best_if)) {
      best_route = row.Metric;
      best_if = if_metric;
      char text[16];
      std::snprintf(text, sizeof text, "%u.%u.%u.%u", hop >> 24, (hop >> 16) & 255, (hop >> 8) & 255,
                    hop & 255);
      best = text;
    }
  }
  FreeMibTable(table);
  return best;
}

}  // namespace cobbleden::platform
