/*
 * Walks the arguments from left to right, cuts each option into a name and an optional "=value",
 * and writes what it learns straight into the caller's Flags. A help request or the first bad
 * option ends the walk with a message that carries the usage text; the first non-option ends it
 * with success. Fields set by earlier options stay set when a later one fails.
 */
#include "panel/flags.h"

#include "base/strings.h"

namespace cobbleden {

namespace {

std::string Usage(const std::string& program) {
  return "Usage of " + program +
         ":\n"
         "  -data-dir string\n"
         "    \toverride the application data directory\n"
         "  -no-browser\n"
         "    \tdo not open the web browser automatically\n";
}

// Takes these exact spellings only, so "yes" or "tRUE" is refused; *out is then left as it was.
bool ParseBool(const std::string& v, bool* out) {
  static const char* kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* t : kTrue) {
    if (v == t) return *out = true, true;
  }
  for (const char* f : kFalse) {
    if (v == f) return *out = false, true;
  }
  return false;
}

}  // namespace

FlagsOutcome ParseFlags(const std::string& program, const std::vector<std::string>& args,
                        Flags* flags, std::string* message) {
  auto fail = [&](const std::string& complaint) {
    *message = complaint + "\n" + Usage(program);
    return FlagsOutcome::kError;
  };
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    // An empty argument or a lone "-" is too short to be an option and stops the walk like any
    // plain word.
    if (arg.size() < 2 || arg[0] != '-') break;  // not an option: stop
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;  // "--" ends the options
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + arg);
    bool has_value = false;
    std::string value;
    // Splits at the first "=", so "-data-dir=a=b" gives the value "a=b".
    size_t eq = name.find('=');
    if (eq != std::string::npos) {
      has_value = true;
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "h" || name == "help") {
      *message = Usage(program);
      return FlagsOutcome::kHelp;
    }
    if (name == "no-browser") {
      if (!has_value) {
        flags->no_browser = true;
      } else if (!ParseBool(value, &flags->no_browser)) {
        return fail("invalid boolean value \"" + value + "\" for -no-browser: parse error");
      }
      continue;
    }
    if (name == "data-dir") {
      if (!has_value) {
        if (i + 1 >= args.size()) return fail("flag needs an argument: -data-dir");
        // Takes the next argument whatever it looks like: "-data-dir -no-browser" makes
        // "-no-browser" the directory.
        value = args[++i];
      }
      flags->data_dir = value;
      continue;
    }
    return fail("flag provided but not defined: -" + name);
  }
  return FlagsOutcome::kRun;
}

}  // namespace cobbleden
