// A stand-in for java.exe in the Windows tests: prints Paper-like start-up
// lines, answers "list" and "tps" on its console, and ends on "stop" (exit
// 0) or "crash" (exit 3). "-version" prints a version banner on standard
// error; "args" echoes each argument on its own line, for quoting tests.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

// The arguments as UTF-8, as the command line carried them (UTF-16).
std::vector<std::string> Arguments() {
  int argc = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> out;
  for (int i = 0; i < argc; i++) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string a(n > 0 ? size_t(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, a.data(), n, nullptr, nullptr);
    out.push_back(a);
  }
  LocalFree(wargv);
  return out;
}

int main() {
  const std::vector<std::string> args = Arguments();
  const int argc = int(args.size());
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  if (argc > 1 && std::strcmp(argv[1], "-version") == 0) {
    std::fprintf(stderr, "openjdk version \"17.0.9\" 2023-10-17\nOpenJDK Runtime Environment (stand-in)\n");
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "args") == 0) {
    for (int i = 2; i < argc; i++) std::printf("[%s]\n", argv[i]);
    return 0;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::printf("[00:00:01 INFO]: Starting minecraft server version 1.21.4\n");
  std::fprintf(stderr, "[00:00:01 WARN]: stand-in server, no world\n");
  std::printf("[00:00:02 INFO]: Done (1.234s)! For help, type \"help\"\n");
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "list") {
      std::printf("[00:00:03 INFO]: There are 0 of a max of 20 players online: \n");
    } else if (line == "tps") {
      std::printf("[00:00:03 INFO]: TPS from last 1m, 5m, 15m: 20.0, 20.0, 20.0\n");
    } else if (line == "stop") {
      std::printf("[00:00:04 INFO]: Stopping server\n");
      return 0;
    } else if (line == "crash") {
      std::fprintf(stderr, "[00:00:04 ERROR]: crashed\n");
      return 3;
    }
  }
  return 0;
}
