// Names and paths that arrive from outside (a query parameter, a field of a
// request body, an upload's file name) are text before they are paths. The
// host's file calls end a path at its first NUL byte, so "..\0" would name
// ".." and "server.jar\0.txt" the server jar: such text must never reach the
// file system. The other control characters (tab, line breaks, escape) never
// belong in a name an owner types either, and would garble every message and
// history entry that quotes the name. Every check of a requested name or
// path starts here.
#ifndef COBBLEDEN_BASE_PATH_TEXT_H_
#define COBBLEDEN_BASE_PATH_TEXT_H_

#include <string_view>

#include "base/status.h"

namespace cobbleden {

// Whether text holds a control character: a byte below 0x20 (NUL among
// them) or 0x7f.
bool HasControlCharacter(std::string_view text);

// kInvalid "names cannot contain control characters" when text holds one.
[[nodiscard]] Status CheckNameText(std::string_view text);

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_PATH_TEXT_H_
