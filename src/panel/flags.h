// The command line: two options parsed by the usual conventions (one or two
// dashes, "=value" or the next argument, switches alone); parsing stops at
// the first argument that is not an option or after "--".
#ifndef COBBLEDEN_PANEL_FLAGS_H_
#define COBBLEDEN_PANEL_FLAGS_H_

#include <string>
#include <vector>

namespace cobbleden {

struct Flags {
  bool no_browser = false;
  std::string data_dir;
};

enum class FlagsOutcome {
  kRun,    // parsed; run the panel
  kHelp,   // help asked for: print `message` to stderr, exit 0
  kError,  // bad option: print `message` to stderr, exit 2
};

// args excludes the program name. `message` receives what to print (the
// complaint, if any, and the option list).
FlagsOutcome ParseFlags(const std::string& program, const std::vector<std::string>& args,
                        Flags* flags, std::string* message);

}  // namespace cobbleden

#endif  // COBBLEDEN_PANEL_FLAGS_H_
