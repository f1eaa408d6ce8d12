#include "platform/launch.h"

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
// clang-format on

#include "platform/process.h"
#include "platform/win32_util.h"

namespace cobbleden::platform {

namespace {

// Hands a target to the shell with a verb, as Explorer would on a double
// click, and does not wait for the handler.
Status ShellOpen(const wchar_t* verb, const std::string& target) {
  // The shell's handlers may use COM; a thread that has it already in
  // another mode still works.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring w = win32::WidePath(target);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = verb;
  info.lpFile = w.c_str();
  info.nShow = SW_SHOWNORMAL;
  const BOOL ok = ShellExecuteExW(&info);
  const DWORD err = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (!ok) return win32::Win32Error("open", target, err);
  return Status::Ok();
}

}  // namespace

Status StartDetached(const std::string& program, const std::vector<std::string>& args) {
  ASSIGN_OR_RETURN(std::string path, LookPath(program));
  std::wstring cmdline = win32::QuoteArgument(win32::Wide(program));
  for (const std::string& a : args) cmdline += L" " + win32::QuoteArgument(win32::Wide(a));
  const std::wstring app = win32::WidePath(path);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // No handle is inherited, and the program has no console of ours.
  if (!CreateProcessW(app.c_str(), cmdline.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                      nullptr, nullptr, &si, &pi)) {
    return win32::Win32Error("exec: \"" + program + "\"", "", GetLastError());
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return Status::Ok();
}

// Only web addresses go to the shell here: any other text could name a
// program or document that the shell would start.
Status OpenUrl(const std::string& url) {
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    return InvalidError("open " + url + ": not a web address");
  }
  return ShellOpen(L"open", url);
}

// The "explore" verb opens folders only; a path that names a file (a
// program, say) is refused by the shell instead of being run.
Status OpenFolder(const std::string& path) { return ShellOpen(L"explore", path); }

}  // namespace cobbleden::platform
