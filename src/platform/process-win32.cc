#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/win32_util.h"

namespace cobbleden::platform {

namespace {

using Clock = std::chrono::steady_clock;
using win32::Narrow;
using win32::Wide;
using win32::WidePath;

void CloseH(HANDLE& h) {
  if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  h = nullptr;
}

void CloseV(void*& h) {
  HANDLE x = static_cast<HANDLE>(h);
  CloseH(x);
  h = nullptr;
}

bool IsFile(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool HasSeparator(std::string_view name) {
  return name.find_first_of("/\\:") != std::string_view::npos;
}

// Only programs proper are started. A batch file would be run by cmd.exe,
// which parses its command line by other rules than the ones arguments are
// quoted for, so an argument could turn into a command.
bool RunnableExtension(std::string_view name) {
  if (name.size() < 4) return false;
  std::string ext(name.substr(name.size() - 4));
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".exe" || ext == ".com";
}

// The candidates for a name: itself when it already names a program,
// otherwise the name with ".exe" and ".com".
std::vector<std::string> Candidates(const std::string& name) {
  if (RunnableExtension(name)) return {name};
  return {name + ".exe", name + ".com"};
}

std::atomic<unsigned long> pipe_counter{0};

// One pipe for a child's standard stream. The panel's end is overlapped (so
// reads can be cancelled and writes bounded in time) and never inherited;
// the child's end is inheritable, and the explicit handle list decides
// whether a given child gets it.
Status MakePipe(bool panel_reads, HANDLE* panel_end, HANDLE* child_end) {
  const std::wstring name = Wide("\\\\.\\pipe\\cobbleden-" + std::to_string(GetCurrentProcessId()) +
                                 "-" + std::to_string(++pipe_counter) + "-" +
                                 win32::RandomName(12));
  SECURITY_ATTRIBUTES no_inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  HANDLE panel = CreateNamedPipeW(
      name.c_str(),
      (panel_reads ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) | FILE_FLAG_OVERLAPPED |
          FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536,
      0, &no_inherit);
  if (panel == INVALID_HANDLE_VALUE) return win32::Win32Error("pipe", "", GetLastError());
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE child = CreateFileW(name.c_str(), panel_reads ? GENERIC_WRITE : GENERIC_READ, 0, &inherit,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (child == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    CloseHandle(panel);
    return win32::Win32Error("pipe", "", err);
  }
  *panel_end = panel;
  *child_end = child;
  return Status::Ok();
}

// Launches the command with exactly these three handles as its standard
// streams and no other inherited handle (an explicit handle list, so
// sockets, files and other children's pipes that happen to be inheritable
// stay with the panel). No job object: the child outlives the panel. It
// gets a console of its own without a window, so closing the panel's
// console window or pressing Ctrl+C there does not reach it.
Result<PROCESS_INFORMATION> SpawnWith(const ChildCommand& command, HANDLE in, HANDLE out,
                                      HANDLE err) {
  std::string path = command.program;
  if (!HasSeparator(path) || !RunnableExtension(path)) {
    ASSIGN_OR_RETURN(path, LookPath(command.program));
  }
  if (!RunnableExtension(path)) {
    return InternalError("exec: \"" + command.program + "\": not a program (.exe)");
  }
  std::wstring cmdline = win32::QuoteArgument(Wide(command.program));
  for (const std::string& a : command.args) cmdline += L" " + win32::QuoteArgument(Wide(a));

  std::vector<HANDLE> handles;
  for (HANDLE h : {in, out, err}) {
    if (std::find(handles.begin(), handles.end(), h) == handles.end()) handles.push_back(h);
  }
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attr_buf(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size)) {
    return win32::Win32Error("fork/exec", path, GetLastError());
  }
  if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                 handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
    const DWORD e = GetLastError();
    DeleteProcThreadAttributeList(attrs);
    return win32::Win32Error("fork/exec", path, e);
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  si.lpAttributeList = attrs;
  const std::wstring app = WidePath(path);
  const std::wstring dir = WidePath(command.working_dir);
  PROCESS_INFORMATION pi{};
  const BOOL ok = CreateProcessW(
      app.c_str(), cmdline.data(), nullptr, nullptr, TRUE,
      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
      command.working_dir.empty() ? nullptr : dir.c_str(), &si.StartupInfo, &pi);
  const DWORD e = GetLastError();
  DeleteProcThreadAttributeList(attrs);
  if (!ok) {
    if (!command.working_dir.empty() && e == ERROR_DIRECTORY) {
      return win32::Win32Error("chdir", command.working_dir, e);
    }
    return win32::Win32Error("fork/exec", path, e);
  }
  CloseHandle(pi.hThread);
  return pi;
}

HANDLE OpenNul(bool for_reading) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(L"NUL", for_reading ? GENERIC_READ : GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

// One overlapped transfer on a pipe, waited for together with `also` (a
// cancel event or the child's process), for at most `ms`. Gives the byte
// count; `*interrupted` is set when `also` or the time limit ended the wait
// (the transfer is cancelled then).
struct Transfer {
  DWORD bytes = 0;
  DWORD error = 0;  // 0, or the error of the transfer
  bool interrupted = false;
};

Transfer Overlapped(HANDLE h, bool reading, void* buf, DWORD len, HANDLE also, DWORD ms) {
  Transfer t;
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ov.hEvent) {
    t.error = GetLastError();
    return t;
  }
  const BOOL done = reading ? ReadFile(h, buf, len, nullptr, &ov) : WriteFile(h, buf, len, nullptr, &ov);
  if (!done && GetLastError() != ERROR_IO_PENDING) {
    t.error = GetLastError();
    CloseHandle(ov.hEvent);
    return t;
  }
  if (!done) {
    HANDLE waits[2] = {ov.hEvent, also};
    const DWORD r = WaitForMultipleObjects(also ? 2 : 1, waits, FALSE, ms);
    if (r != WAIT_OBJECT_0) {
      CancelIoEx(h, &ov);
      t.interrupted = true;
    }
  }
  if (!GetOverlappedResult(h, &ov, &t.bytes, TRUE)) {
    const DWORD e = GetLastError();
    if (e != ERROR_OPERATION_ABORTED) t.error = e;
  }
  CloseHandle(ov.hEvent);
  return t;
}

}  // namespace

std::string ExitStatus::Text() const {
  if (exited) return code == 0 ? "" : "exit status " + std::to_string(uint32_t(code));
  return "signal: " + std::to_string(signal);
}

Result<std::string> LookPath(const std::string& name) {
  const std::string not_found = "exec: \"" + name + "\": executable file not found in %PATH%";
  if (name.empty()) return InternalError(not_found);
  if (HasSeparator(name)) {
    for (const std::string& c : Candidates(name)) {
      if (IsFile(WidePath(c))) return c;
    }
    return InternalError("exec: \"" + name + "\": file does not exist");
  }
  const DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring list(n, L'\0');
  if (n > 0) list.resize(GetEnvironmentVariableW(L"PATH", list.data(), n));
  for (std::string dir : Split(Narrow(list), ";")) {
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    // Relative entries (and the current folder, which Windows itself would
    // search first) would resolve against wherever the panel was started,
    // not where the owner meant; they are skipped.
    if (!(dir.size() >= 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/')) &&
        dir.rfind("\\\\", 0) != 0) {
      continue;
    }
    for (const std::string& c : Candidates(name)) {
      std::string candidate = dir;
      if (candidate.back() != '\\' && candidate.back() != '/') candidate += '\\';
      candidate += c;
      if (IsFile(WidePath(candidate))) return candidate;
    }
  }
  return InternalError(not_found);
}

Result<std::unique_ptr<ChildProcess>> ChildProcess::Spawn(const ChildCommand& command) {
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  HANDLE out[2] = {}, err[2] = {}, in[2] = {};  // {panel's end, child's end}
  auto close_all = [&] {
    for (HANDLE* p : {out, err, in}) {
      CloseH(p[0]);
      CloseH(p[1]);
    }
  };
  Status piped = MakePipe(true, &out[0], &out[1]);
  if (piped.ok()) piped = MakePipe(true, &err[0], &err[1]);
  if (piped.ok()) piped = MakePipe(false, &in[0], &in[1]);
  if (!piped.ok()) {
    close_all();
    return piped;
  }
  HANDLE cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!cancel) {
    const DWORD e = GetLastError();
    close_all();
    return win32::Win32Error("CreateEvent", "", e);
  }
  Result<PROCESS_INFORMATION> pi = SpawnWith(command, in[1], out[1], err[1]);
  // The child's ends belong to the child now (or to nobody).
  CloseH(in[1]);
  CloseH(out[1]);
  CloseH(err[1]);
  if (!pi.ok()) {
    close_all();
    CloseHandle(cancel);
    return pi.status();
  }
  child->pid_ = int(pi->dwProcessId);
  child->process_ = pi->hProcess;
  child->stdout_ = out[0];
  child->stderr_ = err[0];
  child->stdin_ = in[0];
  child->cancel_event_ = cancel;
  return child;
}

ChildProcess::~ChildProcess() {
  CloseV(stdin_);
  CloseV(stdout_);
  CloseV(stderr_);
  CloseV(cancel_event_);
  CloseV(process_);
}

Status ChildProcess::WriteStdin(std::string_view data, std::chrono::milliseconds timeout) {
  std::lock_guard lock(write_mu_);
  const auto deadline = Clock::now() + timeout;
  while (!data.empty()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return InternalError("write |1: the server is not reading its console input");
    const DWORD len = DWORD(std::min<size_t>(data.size(), 1 << 20));
    Transfer t = Overlapped(static_cast<HANDLE>(stdin_), false, const_cast<char*>(data.data()), len,
                            nullptr, DWORD(left));
    data.remove_prefix(t.bytes);
    if (t.error) return win32::Win32Error("write", "|1", t.error);
    if (t.interrupted && !data.empty()) {
      return InternalError("write |1: the server is not reading its console input");
    }
  }
  return Status::Ok();
}

Result<size_t> ChildProcess::Read(Stream stream, char* buf, size_t cap) {
  HANDLE h = static_cast<HANDLE>(stream == Stream::kStdout ? stdout_ : stderr_);
  HANDLE cancel = static_cast<HANDLE>(cancel_event_);
  if (WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0) return size_t(0);
  const DWORD len = DWORD(std::min<size_t>(cap, 1 << 20));
  while (true) {
    Transfer t = Overlapped(h, true, buf, len, cancel, INFINITE);
    if (t.interrupted) return size_t(0);
    if (t.error == ERROR_BROKEN_PIPE || t.error == ERROR_PIPE_NOT_CONNECTED) return size_t(0);
    if (t.error) {
      return win32::Win32Error("read", stream == Stream::kStdout ? "|0" : "|2", t.error);
    }
    // A zero-byte message is not the end of the stream on a pipe.
    if (t.bytes > 0) return size_t(t.bytes);
  }
}

void ChildProcess::CancelReads() { SetEvent(static_cast<HANDLE>(cancel_event_)); }

ExitStatus ChildProcess::Wait() {
  HANDLE process = static_cast<HANDLE>(process_);
  WaitForSingleObject(process, INFINITE);
  std::lock_guard lock(mu_);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  reaped_ = true;
  ExitStatus e;
  e.exited = true;
  e.code = int(code);
  return e;
}

Status ChildProcess::Kill() {
  std::lock_guard lock(mu_);
  if (reaped_) return InternalError("os: process already finished");
  HANDLE process = static_cast<HANDLE>(process_);
  // Exit code 1, as a forced end reads on Windows.
  if (!TerminateProcess(process, 1)) {
    const DWORD e = GetLastError();
    // A child that has ended on its own but is not yet waited for.
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return Status::Ok();
    return win32::Win32Error("TerminateProcess", "", e);
  }
  return Status::Ok();
}

CapturedRun RunCaptured(const ChildCommand& command, std::chrono::milliseconds limit, size_t max_output) {
  CapturedRun run;
  HANDLE read_end = nullptr, write_end = nullptr;
  Status piped = MakePipe(true, &read_end, &write_end);
  if (!piped.ok()) {
    run.error = piped.message();
    return run;
  }
  HANDLE nul = OpenNul(true);
  if (nul == INVALID_HANDLE_VALUE) {
    run.error = win32::Win32Error("open", "NUL", GetLastError()).message();
    CloseH(read_end);
    CloseH(write_end);
    return run;
  }
  Result<PROCESS_INFORMATION> spawned = SpawnWith(command, nul, write_end, write_end);
  CloseH(write_end);
  CloseH(nul);
  if (!spawned.ok()) {
    CloseH(read_end);
    run.error = spawned.status().message();
    return run;
  }
  run.started = true;
  HANDLE process = spawned->hProcess;
  const auto deadline = Clock::now() + limit;
  bool ended = false;
  std::vector<char> buf(16384);
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      run.timed_out = true;
      TerminateProcess(process, 1);
      break;
    }
    // Once the child has ended, what it wrote is already in the pipe: read
    // on while data comes at once (something else, a grandchild, may still
    // hold the pipe open).
    Transfer t = Overlapped(read_end, true, buf.data(), DWORD(buf.size()), ended ? nullptr : process,
                            ended ? 50 : DWORD(std::min<long long>(left, INFINITE - 1)));
    if (t.bytes > 0) {
      const size_t keep =
          std::min(size_t(t.bytes), max_output - std::min(max_output, run.output.size()));
      run.output.append(buf.data(), keep);
      continue;
    }
    if (t.error) break;  // the end of the output
    if (t.interrupted) {
      if (ended) break;
      if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) ended = true;
    }
  }
  CloseH(read_end);
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseH(process);
  run.exit.exited = true;
  run.exit.code = int(code);
  return run;
}

}  // namespace cobbleden::platform
