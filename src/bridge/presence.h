// Whether the companion plugin is installed in a server folder and paired
// with the panel. Nothing is cached: every call reads the pairing file and
// the installed jar again, so deleting or replacing either, or switching
// the server folder, takes effect at the next call. Takes no lock; safe on
// any thread.
#ifndef COBBLEDEN_BRIDGE_PRESENCE_H_
#define COBBLEDEN_BRIDGE_PRESENCE_H_

#include <string>
#include <string_view>

namespace cobbleden {

enum class BridgePresence {
  kNotInstalled,  // no valid pairing, or no readable jar
  kOutOfDate,     // valid pairing, but the installed jar is not the panel's
  kInstalled,     // valid pairing and the installed jar is the panel's
};

// `jar` is the companion jar the panel embeds. The installed jar is
// compared streaming: sizes first, then SHA-256 digests.
BridgePresence CheckBridgePresence(const std::string& server_dir, std::string_view jar);

// True only for kInstalled.
bool BridgeInstalled(const std::string& server_dir, std::string_view jar);

// What the owner reads when the companion is out of date.
inline constexpr std::string_view kBridgeOutOfDateNotice =
    "The companion plugin in the server's plugins folder is out of date. "
    "Use Install / repair to replace it.";

// For a background loop that skips its scheduled work while the companion
// is not installed: tells it when to write its one task-history line about
// an out-of-date companion, instead of one every cycle. Owned by one loop;
// not thread-safe.
class BridgeSkipNotice {
 public:
  // The line to note for this cycle ("<work> skipped: ..."), or "" when
  // nothing is to be noted. The line comes once per stretch of out-of-date
  // cycles; a cycle in another state starts a new stretch.
  std::string Observe(BridgePresence presence, std::string_view work);

 private:
  bool noted_ = false;
};

}  // namespace cobbleden

#endif  // COBBLEDEN_BRIDGE_PRESENCE_H_
