// Child processes: the game server with its three console pipes, and short
// helper programs whose output is captured within a time limit.
//
// A child never inherits the panel's own descriptors (listening and
// accepted sockets, other children's pipes, open files): everything but its
// standard streams is closed at spawn.
#ifndef COBBLEDEN_PLATFORM_PROCESS_H_
#define COBBLEDEN_PLATFORM_PROCESS_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace cobbleden::platform {

// Finds an executable. A name that contains a separator is taken as it is;
// a bare name is looked up on the search path (PATH). The error reads
// `exec: "name": executable file not found in $PATH`.
Result<std::string> LookPath(const std::string& name);

struct ChildCommand {
  std::string program;  // bare names are looked up with LookPath
  std::vector<std::string> args;
  std::string working_dir;  // "" keeps the panel's
};

// How a child ended.
struct ExitStatus {
  bool exited = false;  // true: normal exit with `code`; false: ended by `signal`
  int code = 0;
  int signal = 0;
  bool core_dumped = false;

  bool success() const { return exited && code == 0; }
  // "exit status 1", "signal: killed"; "" for success.
  std::string Text() const;
};

// A launched child with pipes on its standard input, output and error.
//
// Thread use: one thread may read each output stream, any thread may write
// standard input or Kill, and one thread calls Wait. Kill never signals a
// process that Wait has already reaped, so a recycled process id is never
// hit.
class ChildProcess {
 public:
  enum class Stream { kStdout, kStderr };

  // Looks the program up, creates the pipes and launches the child in the
  // working folder. Launch errors come back as the launcher reports them.
  static Result<std::unique_ptr<ChildProcess>> Spawn(const ChildCommand& command);
  // Closes the panel's ends of the pipes. Does not end or reap the child.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }

  // Writes all of data to the child's standard input. A child that stops
  // reading its input for `timeout` makes this fail instead of blocking
  // forever.
  Status WriteStdin(std::string_view data,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Reads what the child wrote to one stream: the byte count, 0 at the end
  // of the stream or once CancelReads was called.
  Result<size_t> Read(Stream stream, char* buf, size_t cap);
  // Makes current and later Reads return 0 (used when the panel gives up on
  // a stream that something else still holds open).
  void CancelReads();

  // Blocks until the child ends, then reaps it. Call once.
  ExitStatus Wait();
  // Ends the child at once (SIGKILL). After Wait has reaped it the result is
  // the error "os: process already finished".
  Status Kill();

 private:
  ChildProcess() = default;

  // Constant after Spawn.
  int pid_ = -1;
#ifdef _WIN32
  // Windows handles: the process (kept open until destruction, so its id
  // is not reused while the panel may still act on it), the panel's ends of
  // the pipes, and an event set once reads are cancelled.
  void* process_ = nullptr;
  void* stdin_ = nullptr;
  void* stdout_ = nullptr;
  void* stderr_ = nullptr;
  void* cancel_event_ = nullptr;
#else
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  int cancel_fd_ = -1;  // eventfd: readable once reads are cancelled
#endif

  std::mutex mu_;       // serialises Kill against the reaping in Wait
  bool reaped_ = false;  // guarded by mu_
  std::mutex write_mu_;  // one writer on standard input at a time
};

// The outcome of RunCaptured.
struct CapturedRun {
  bool started = false;    // false: could not be launched (see `error`)
  bool timed_out = false;  // killed at the time limit
  ExitStatus exit;
  std::string output;  // standard output and error together, at most max_output bytes
  std::string error;   // the launch error, or "" when it started
};

// Runs a program with standard input from /dev/null and its standard
// output and error captured together. A child still running at `limit` is
// killed. Output past max_output bytes is read and dropped.
CapturedRun RunCaptured(const ChildCommand& command, std::chrono::milliseconds limit,
                        size_t max_output = 1 << 20);

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_PROCESS_H_
