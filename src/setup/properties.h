// Reading and rewriting the game server's "server.properties".
//
// The format is a small subset of Java properties: lines end in a line feed
// (a carriage return before it is dropped); a trimmed line that is empty or
// starts with "#" or "!" is a comment; otherwise the first "=" divides key
// and value, each trimmed; lines without "=" are ignored. No escapes or
// continuation lines. A repeated key keeps its last value.
#ifndef COBBLEDEN_SETUP_PROPERTIES_H_
#define COBBLEDEN_SETUP_PROPERTIES_H_

#include <map>
#include <string>

#include "base/json_reader.h"
#include "base/status.h"
#include "config/config.h"

namespace cobbleden {

using Properties = std::map<std::string, std::string>;

// Longest line readProperties accepts, without its line end.
inline constexpr size_t kMaxPropertiesLine = 64 * 1024;

// The properties of text in the format above. Fails on a line longer than
// kMaxPropertiesLine (the error names `path`).
Result<Properties> ParseProperties(std::string_view text, const std::string& path);
// The properties of a file; a missing file gives an empty map.
Result<Properties> ReadProperties(const std::string& path);

// Rewrites text with every key of `updates` set: each line that holds one of
// the keys becomes "key=value" (every occurrence), the keys not found are
// appended in byte order, and the result ends in exactly one line feed.
// Comments, blank lines and the order of other lines are kept; CR LF becomes
// LF.
std::string ApplyPropertyUpdates(std::string_view text, const Properties& updates);
// Refuses a key or value that this format cannot hold: a line break in
// either, and a key that is blank, contains "=", or starts a comment.
Status CheckPropertyUpdates(const Properties& updates);
// ApplyPropertyUpdates on the file (a missing file is empty), written
// durably through path + ".tmp" with mode 0644.
Status UpdateProperties(const std::string& path, const Properties& updates);

// The server folder's properties; any failure is kInternal.
Result<Properties> ReadServerProperties(const std::string& server_dir);
// The updates a JSON object asks for: string members, a null member as an
// empty value. Anything else is kInvalid, in the decoder's words.
Result<Properties> PropertyUpdatesFromJson(const Json& body);
// Writes the updates into the configured server folder's properties
// (kInvalid for updates the format cannot hold, kInternal when the file
// cannot be written) and, when they set a valid server-port, records it in
// the configuration.
Status ApplyServerProperties(ConfigStore& config, const Properties& updates);

}  // namespace cobbleden

#endif  // COBBLEDEN_SETUP_PROPERTIES_H_
