// Which names a file system can hold, for names that come from outside (a
// request, an archive entry, an upload's file name): a name the host would
// take for something else (a device, or a different name) must be refused,
// never written, read or listed.
#ifndef COBBLEDEN_PLATFORM_FILE_NAMES_H_
#define COBBLEDEN_PLATFORM_FILE_NAMES_H_

#include <string_view>

namespace cobbleden::platform {

// True when one path element (no separators) names an ordinary file or
// folder on every host the panel runs on, that is under Windows' rules:
// not empty; no reserved device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9,
// and COM and LPT with the superscript digits ¹ ² ³, CONIN$, CONOUT$, in
// any letter case, also with an extension or blanks before it: "con.txt",
// "Com¹ .log"); not ending in a dot or a blank (which Windows would trim,
// naming another file), so neither "." nor ".."; none of the characters
// < > : " | ? * / \ and no control character. Names that travel between
// hosts (world folders, archive entries, files the panel creates for the
// owner) must pass this on every host.
bool IsPortableName(std::string_view element);

// True when one path element (no separators) names an ordinary file or
// folder on this host; "." and ".." pass. On Windows the rules of
// IsPortableName; elsewhere any element but the empty one and one holding
// NUL.
bool HostAllowsName(std::string_view element);

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_FILE_NAMES_H_
