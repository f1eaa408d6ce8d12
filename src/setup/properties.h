// Reading and rewriting the game server's "server.properties".
//
// The file is read the way the game reads it, as java.util.Properties does:
// lines end in a line feed, a carriage return, or both; a line whose first
// character after blanks (space, tab, form feed) is "#" or "!" is a comment;
// a line ending in an odd number of backslashes continues on the next line,
// whose leading blanks are skipped; the key ends at the first unescaped
// "=", ":" or blank, and one "=" or ":" between blanks separates it from
// the value; backslash escapes (\t, \n, \r, \f, \uXXXX, and a backslash
// before any other character for that character) are decoded. Unlike Java,
// blanks at the end of a value are dropped unless escaped. The bytes are
// read as UTF-8, or as ISO-8859-1 when they are not valid UTF-8 (as the game
// falls back to). A repeated key keeps its last value.
//
// Lines the panel writes are escaped so that the game reads exactly the
// value given: a backslash, a blank at either end of the value, control
// characters, and in keys every blank, "=", ":", "#" and "!". Characters
// outside ASCII are written as \uXXXX, which every Minecraft version reads
// the same whatever encoding it reads the file in.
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

// A key or value escaped for writing into the file (see above).
std::string EscapePropertyKey(std::string_view key);
std::string EscapePropertyValue(std::string_view value);

// Rewrites text with every key of `updates` set: each entry that holds one of
// the keys (with its continuation lines) becomes one escaped "key=value"
// line (every occurrence), the keys not found are appended in byte order,
// and the result ends in exactly one line feed. Comments, blank lines, the
// order of other lines and their text are kept; CR LF and a lone CR become
// LF.
std::string ApplyPropertyUpdates(std::string_view text, const Properties& updates);
// Refuses a key that the game would not take for a setting: one that is
// blank, holds a line break or "=", or starts like a comment. Any value can
// be written.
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
