// The ranges the game server accepts for the numeric settings of
// "server.properties" that the panel lets an owner edit. A value outside
// them either stops the server at its next start (a port of 70000) or is
// quietly replaced by the game, so the panel refuses it instead of saving it.
#ifndef COBBLEDEN_SETUP_PROPERTY_RANGES_H_
#define COBBLEDEN_SETUP_PROPERTY_RANGES_H_

#include <cstdint>
#include <map>
#include <string>

#include "base/status.h"

namespace cobbleden {

// The inclusive range of one numeric setting, and how the owner knows it.
struct PropertyRange {
  const char* key;
  const char* label;  // "server port"
  int64_t min;
  int64_t max;
};

// The range for a key, or nullptr when the panel does not check that key.
const PropertyRange* FindPropertyRange(const std::string& key);

// The refusal for a value outside its range, naming the setting:
// "server port must be a whole number from 1 to 65535".
std::string PropertyRangeMessage(const PropertyRange& range);

// kInvalid, with the message above, for the first (in key order) checked
// key whose value is not a whole number in its range; other keys pass.
Status CheckPropertyRanges(const std::map<std::string, std::string>& updates);

}  // namespace cobbleden

#endif  // COBBLEDEN_SETUP_PROPERTY_RANGES_H_
