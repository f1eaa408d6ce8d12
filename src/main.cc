// cobbleden: the panel executable. Parses the options, builds the
// application and runs it.
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "api/routes.h"
#include "base/file_util.h"
#include "panel/app.h"
#include "panel/flags.h"

namespace {

// "2006/01/02 15:04:05 " in local time.
std::string LogPrefix() {
  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cobbleden;
  std::vector<std::string> args(argv + 1, argv + argc);
  Flags flags;
  std::string message;
  switch (ParseFlags(BaseName(argv[0]), args, &flags, &message)) {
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
  Result<std::unique_ptr<App>> app = App::New(std::move(options));
  if (!app.ok()) {
    std::cerr << "Cobbleden could not initialize: " << app.status().message() << "\n";
    return 1;
  }
  Status run = (*app)->Run(!flags.no_browser);
  if (!run.ok()) {
    std::cerr << LogPrefix() << run.message() << "\n";
    return 1;
  }
  return 0;
}
