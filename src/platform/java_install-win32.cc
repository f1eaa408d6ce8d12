#include "platform/java_install.h"

#include <chrono>

#include "base/strings.h"
#include "platform/process.h"

namespace cobbleden::platform {

// Installs Amazon Corretto through the Windows Package Manager. The request
// lasts as long as the installer runs.
Result<std::string> InstallJava(int major) {
  Result<std::string> winget = LookPath("winget.exe");
  if (!winget.ok()) {
    return Status::Error(Code::kNotSupported, "Windows Package Manager (winget) was not found",
                         "Install App Installer from Microsoft Store, or install Amazon Corretto "
                         "manually.");
  }
  ChildCommand command;
  command.program = *winget;
  command.args = {"install",
                  "--id",
                  StrFormat("Amazon.Corretto.%d.JDK", major),
                  "-e",
                  "--source",
                  "winget",
                  "--accept-package-agreements",
                  "--accept-source-agreements",
                  "--silent"};
  // No time limit of its own: a day stands for "as long as it takes".
  CapturedRun run = RunCaptured(command, std::chrono::hours(24), 4 << 20);
  if (!run.started) {
    return InternalError("winget failed: " + run.error + ": ");
  }
  if (!run.exit.success()) {
    return InternalError("winget failed: " + run.exit.Text() + ": " + Trim(run.output));
  }
  return run.output;
}

}  // namespace cobbleden::platform
