#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/file_util.h"
#include "base/strings.h"

extern char** environ;

namespace cobbleden::platform {

namespace {

using Clock = std::chrono::steady_clock;

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return access(path.c_str(), X_OK) == 0;
}

// Moves fd above the standard streams, so that placing it on 0, 1 or 2 in
// the child always goes through a real dup2 (which clears close-on-exec).
int AboveStdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

// A close-on-exec pipe whose both ends are above the standard streams.
Status MakePipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) return SysError("pipe", "", errno);
  fds[0] = AboveStdio(fds[0]);
  fds[1] = AboveStdio(fds[1]);
  if (fds[0] < 0 || fds[1] < 0) {
    int err = errno;
    CloseFd(fds[0]);
    CloseFd(fds[1]);
    return SysError("pipe", "", err);
  }
  return Status::Ok();
}

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// What goes on one of the child's standard streams.
struct StdioSource {
  int fd = -1;            // dup2'd onto the stream when >= 0
  bool dev_null = false;  // else /dev/null is opened there
};

// Launches command with the three standard streams as given and every other
// descriptor closed. Gives the child's process id.
Result<pid_t> SpawnWith(const ChildCommand& command, const StdioSource (&stdio)[3]) {
  TRY(CheckHostPath("fork/exec", command.program));
  TRY(CheckHostPath("chdir", command.working_dir));
  std::string path = command.program;
  if (path.find('/') == std::string::npos) {
    ASSIGN_OR_RETURN(path, LookPath(command.program));
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int i = 0; i < 3; i++) {
    if (stdio[i].dev_null) {
      posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, stdio[i].fd, i);
    }
  }
  if (!command.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, command.working_dir.c_str());
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // The child starts with no blocked signals and default dispositions, even
  // for signals some thread of the panel blocks or ignores.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return SysError("fork/exec", path, rc);
  return pid;
}

ExitStatus FromWaitStatus(int status) {
  ExitStatus e;
  if (WIFEXITED(status)) {
    e.exited = true;
    e.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    e.signal = WTERMSIG(status);
    e.core_dumped = WCOREDUMP(status);
  }
  return e;
}

// Writes to a pipe without letting SIGPIPE end the panel: the signal is
// blocked for this thread during the write and a pending one is consumed.
ssize_t WriteNoSigpipe(int fd, const char* data, size_t n) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  ssize_t w = write(fd, data, n);
  int err = errno;
  if (w < 0 && err == EPIPE) {
    struct timespec zero {};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return w;
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : int(left);
}

}  // namespace

std::string ExitStatus::Text() const {
  if (exited) return code == 0 ? "" : "exit status " + std::to_string(code);
  std::string name = strsignal(signal);
  if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = char(name[0] - 'A' + 'a');
  std::string text = "signal: " + name;
  if (core_dumped) text += " (core dumped)";
  return text;
}

Result<std::string> LookPath(const std::string& name) {
  const std::string not_found = "exec: \"" + name + "\": executable file not found in $PATH";
  if (name.empty()) return InternalError(not_found);
  if (name.find('/') != std::string::npos) {
    if (IsExecutableFile(name)) return name;
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) {
      return InternalError("exec: \"" + name + "\": stat " + name + ": " + ErrnoText(errno));
    }
    return InternalError("exec: \"" + name + "\": permission denied");
  }
  const char* env = getenv("PATH");
  std::string path_list = env ? env : "/usr/local/bin:/usr/bin:/bin";
  for (const std::string& dir : Split(path_list, ":")) {
    // Relative entries would resolve against the child's working folder,
    // not where the owner meant; they are skipped.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = JoinPath(dir, name);
    if (IsExecutableFile(candidate)) return candidate;
  }
  return InternalError(not_found);
}

Result<std::unique_ptr<ChildProcess>> ChildProcess::Spawn(const ChildCommand& command) {
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  // Standard output, then standard error, then standard input.
  int out[2] = {-1, -1}, err[2] = {-1, -1}, in[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {out, err, in}) {
      CloseFd(p[0]);
      CloseFd(p[1]);
    }
  };
  Status piped = MakePipe(out);
  if (piped.ok()) piped = MakePipe(err);
  if (piped.ok()) piped = MakePipe(in);
  if (!piped.ok()) {
    close_all();
    return piped;
  }
  child->cancel_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (child->cancel_fd_ < 0) {
    int e = errno;
    close_all();
    return SysError("eventfd", "", e);
  }

  StdioSource stdio[3] = {{in[0], false}, {out[1], false}, {err[1], false}};
  Result<pid_t> pid = SpawnWith(command, stdio);
  // The child's ends belong to the child now (or to nobody).
  CloseFd(in[0]);
  CloseFd(out[1]);
  CloseFd(err[1]);
  if (!pid.ok()) {
    close_all();
    return pid.status();
  }
  child->pid_ = *pid;
  child->stdout_fd_ = out[0];
  child->stderr_fd_ = err[0];
  child->stdin_fd_ = in[1];
  SetNonBlocking(child->stdout_fd_);
  SetNonBlocking(child->stderr_fd_);
  SetNonBlocking(child->stdin_fd_);
  return child;
}

ChildProcess::~ChildProcess() {
  CloseFd(stdin_fd_);
  CloseFd(stdout_fd_);
  CloseFd(stderr_fd_);
  CloseFd(cancel_fd_);
}

Status ChildProcess::WriteStdin(std::string_view data, std::chrono::milliseconds timeout) {
  std::lock_guard lock(write_mu_);
  const auto deadline = Clock::now() + timeout;
  while (!data.empty()) {
    ssize_t n = WriteNoSigpipe(stdin_fd_, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{stdin_fd_, POLLOUT, 0};
      int left = RemainingMs(deadline);
      if (left == 0 || poll(&p, 1, left) == 0) {
        return InternalError("write |1: the server is not reading its console input");
      }
      continue;
    }
    return SysError("write", "|1", n < 0 ? errno : EIO);
  }
  return Status::Ok();
}

Result<size_t> ChildProcess::Read(Stream stream, char* buf, size_t cap) {
  const int fd = stream == Stream::kStdout ? stdout_fd_ : stderr_fd_;
  while (true) {
    ssize_t n = read(fd, buf, cap);
    if (n >= 0) return size_t(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return SysError("read", stream == Stream::kStdout ? "|0" : "|2", errno);
    pollfd p[2] = {{fd, POLLIN, 0}, {cancel_fd_, POLLIN, 0}};
    if (poll(p, 2, -1) < 0 && errno != EINTR) return SysError("poll", "", errno);
    if (p[1].revents) return size_t(0);
  }
}

void ChildProcess::CancelReads() {
  uint64_t one = 1;
  if (write(cancel_fd_, &one, sizeof one) < 0) {
    // The counter cannot overflow with single increments; nothing to do.
  }
}

ExitStatus ChildProcess::Wait() {
  // Wait without reaping first, so Kill can still tell (under mu_) whether
  // the process id is ours.
  siginfo_t info{};
  while (waitid(P_PID, id_t(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard lock(mu_);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return FromWaitStatus(status);
}

Status ChildProcess::Kill() {
  std::lock_guard lock(mu_);
  if (reaped_) return InternalError("os: process already finished");
  if (kill(pid_, SIGKILL) != 0) return SysError("kill", "", errno);
  return Status::Ok();
}

CapturedRun RunCaptured(const ChildCommand& command, std::chrono::milliseconds limit, size_t max_output) {
  CapturedRun run;
  int fds[2] = {-1, -1};
  Status piped = MakePipe(fds);
  if (!piped.ok()) {
    run.error = piped.message();
    return run;
  }
  StdioSource stdio[3] = {{-1, true}, {fds[1], false}, {fds[1], false}};
  Result<pid_t> spawned = SpawnWith(command, stdio);
  CloseFd(fds[1]);
  if (!spawned.ok()) {
    CloseFd(fds[0]);
    run.error = spawned.status().message();
    return run;
  }
  run.started = true;
  const pid_t pid = *spawned;
  const auto deadline = Clock::now() + limit;
  std::optional<int> wait_status;
  char buf[16384];
  while (true) {
    pollfd p{fds[0], POLLIN, 0};
    int left = RemainingMs(deadline);
    if (left == 0) {
      run.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    int ready = poll(&p, 1, std::min(left, 100));
    if (ready > 0) {
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n > 0) {
        size_t keep = std::min(size_t(n), max_output - std::min(max_output, run.output.size()));
        run.output.append(buf, keep);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;  // end of output
    }
    if (ready < 0 && errno != EINTR) break;
    // Quiet: the child may have ended while something else holds the pipe.
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      wait_status = status;
      break;
    }
  }
  CloseFd(fds[0]);
  if (!wait_status) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    wait_status = status;
  }
  run.exit = FromWaitStatus(*wait_status);
  return run;
}

}  // namespace cobbleden::platform
