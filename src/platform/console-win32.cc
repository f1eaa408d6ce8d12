/*
 * Rebuilds the arguments as UTF-8 and switches console output to match.
 */
#include "platform/console.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/win32_util.h"

namespace cobbleden::platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) out.push_back(win32::Narrow(wide[i]));
  // The pointers and their strings share one block, so a single free after the conversion releases
  // everything.
  LocalFree(wide);
  return out;
}

void PrepareConsole() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace cobbleden::platform
