#include "setup/property_ranges.h"

#include <optional>

#include "base/strings.h"

namespace cobbleden {

namespace {

constexpr int64_t kIntMax = 2147483647;  // the game reads these as Java ints

// The game itself takes any max-players from 0, but 0 lets nobody join, so
// the panel asks for at least one player.
constexpr PropertyRange kRanges[] = {
    {"server-port", "server port", 1, 65535},
    {"query.port", "query port", 1, 65535},
    {"rcon.port", "remote console port", 1, 65535},
    {"max-players", "maximum players", 1, kIntMax},
    {"view-distance", "view distance", 3, 32},
    {"simulation-distance", "simulation distance", 3, 32},
    {"spawn-protection", "spawn protection", 0, kIntMax},
    {"max-world-size", "maximum world size", 1, 29999984},
};

}  // namespace

const PropertyRange* FindPropertyRange(const std::string& key) {
  for (const PropertyRange& r : kRanges) {
    if (key == r.key) return &r;
  }
  return nullptr;
}

std::string PropertyRangeMessage(const PropertyRange& range) {
  return StrFormat("%s must be a whole number from %lld to %lld", range.label, static_cast<long long>(range.min),
                   static_cast<long long>(range.max));
}

Status CheckPropertyRanges(const std::map<std::string, std::string>& updates) {
  for (const auto& [key, value] : updates) {
    const PropertyRange* range = FindPropertyRange(key);
    if (range == nullptr) continue;
    std::optional<int64_t> n = ParseInt(value);
    if (!n || *n < range->min || *n > range->max) return InvalidError(PropertyRangeMessage(*range));
  }
  return Status::Ok();
}

}  // namespace cobbleden
