/*
 * Takes a console line without its colour codes, consumes the server thread's INFO prefix and
 * compares the trimmed rest with an expected answer.
 */
#include "server/console_answer.h"

#include <re2/re2.h>

#include "base/strings.h"
#include "server/console_scan.h"

namespace cobbleden {

namespace {

// Paper's console: "[HH:MM:SS INFO]: ". Its log file and vanilla's console:
// "[HH:MM:SS] [Server thread/INFO]: ".
const RE2& ServerInfoPrefix() {
  // Compiled on first use and never freed, so it outlives every caller.
  static const RE2* re = new RE2(R"(^\[[0-9]{2}:[0-9]{2}:[0-9]{2}(?: INFO\]|\] \[Server thread/INFO\]): ?)");
  return *re;
}

}  // namespace

std::optional<std::string> ServerInfoMessage(std::string_view line) {
  const ScannedLine scanned(line);
  re2::StringPiece rest(scanned.uncoloured().data(), scanned.uncoloured().size());
  if (!RE2::Consume(&rest, ServerInfoPrefix())) return std::nullopt;
  return Trim(std::string_view(rest.data(), rest.size()));
}

bool IsServerMessage(std::string_view line, std::string_view message) {
  const std::optional<std::string> got = ServerInfoMessage(line);
  // Equality, not a search: "<Steve> Saved the game" has the prefix but fails here.
  return got && *got == message;
}

}  // namespace cobbleden
