// cobbleden: the panel executable. Parses the options, builds the
// application and runs it.
#include <iostream>
#include <string>
#include <vector>

#include "api/routes.h"
#include "base/file_util.h"
#include "base/time_util.h"
#include "panel/app.h"
#include "panel/flags.h"
#include "platform/console.h"

namespace {

// "2006/01/02 15:04:05 " in local time.
std::string LogPrefix() { return cobbleden::FormatLocal(cobbleden::Now(), "%Y/%m/%d %H:%M:%S "); }

}  // namespace

// The exit code is 0 after help or a clean run, 1 when the application cannot be built or its run
// fails, and 2 for bad options.
int main(int argc, char** argv) {
  using namespace cobbleden;
  platform::PrepareConsole();
  std::vector<std::string> args = platform::CommandLineArguments(argc, argv);
  const std::string program = args.empty() ? "cobbleden" : BaseName(args.front());
  // Drops the program name, so ParseFlags sees the options alone; an empty list has nothing to
  // erase.
  if (!args.empty()) args.erase(args.begin());
  Flags flags;
  std::string message;
  // For help and for errors, ParseFlags supplies the text to print in message.
  switch (ParseFlags(program, args, &flags, &message)) {
    case FlagsOutcome::kHelp:
      std::cerr << message;
      return 0;
    case FlagsOutcome::kError:
      std::cerr << message;
      return 2;
    case FlagsOutcome::kRun:
      break;
  }

  AppOptions options;
  options.data_dir_override = flags.data_dir;
  options.install_routes = api::InstallRoutes;
  // The options are moved into the application and must not be read afterwards.
  Result<std::unique_ptr<App>> app = App::New(std::move(options));
  if (!app.ok()) {
    std::cerr << "Cobbleden could not initialize: " << app.status().message() << "\n";
    return 1;
  }
  // The flag is negative and the parameter positive, hence the negation.
  Status run = (*app)->Run(!flags.no_browser);
  if (!run.ok()) {
    std::cerr << LogPrefix() << run.message() << "\n";
    return 1;
  }
  return 0;
}
