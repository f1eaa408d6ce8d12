// The panel's own console: its command-line arguments and the text it
// prints, both UTF-8.
#ifndef COBBLEDEN_PLATFORM_CONSOLE_H_
#define COBBLEDEN_PLATFORM_CONSOLE_H_

#include <string>
#include <vector>

namespace cobbleden::platform {

// The program's arguments (the program name first) as UTF-8. On Windows
// they come from the UTF-16 command line, not the code-page form in argv.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Makes the console show UTF-8 output as text (a no-op where it already
// does).
void PrepareConsole();

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_CONSOLE_H_
