/*
 * Starts a program with its output on two pipes, and finds free ports by listening on them. One
 * reader thread per pipe appends to a string under the mutex and counts its stream as closed at
 * end of file, which is what WaitForStdout and Wait watch for. The exit state is set only in Wait,
 * on the caller's thread and without the mutex, so the process is reaped once and its code kept
 * for later calls.
 */
#include "support/subprocess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>

extern char** environ;

namespace cobbleden::testing {

Subprocess::Subprocess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps these descriptors out of the child; the dup2 copies on 1 and 2 don't carry
  // the flag and stay open there.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return;
  std::vector<std::string> envs;
  for (char** e = environ; *e; e++) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    // Only the names before "=" are compared: an entry PATH=/x in env drops the inherited PATH, so
    // the child doesn't get two.
    for (const auto& x : env) overridden |= x.substr(0, x.find('=')) == name;
    if (!overridden) envs.push_back(entry);
  }
  for (const auto& x : env) envs.push_back(x);
  std::vector<char*> envp, args;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent must give up its write ends, or the readers would never see end of file after the
  // child exits.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    pid_ = -1;
    close(out_pipe[0]);
    close(err_pipe[0]);
    return;
  }
  // Set before the readers start, because each of them takes one off when its pipe ends.
  open_streams_ = 2;
  readers_.emplace_back(&Subprocess::Reader, this, out_pipe[0], &out_);
  readers_.emplace_back(&Subprocess::Reader, this, err_pipe[0], &err_);
}

Subprocess::~Subprocess() {
  if (pid_ > 0 && !exited_) {
    Kill();
    Wait(5000);
  }
  for (auto& t : readers_) t.join();
}

void Subprocess::Reader(int fd, std::string* sink) {
  char buf[4096];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mu_);
    sink->append(buf, size_t(n));
    cv_.notify_all();
  }
  close(fd);
  std::lock_guard lock(mu_);
  open_streams_--;
  cv_.notify_all();
}

bool Subprocess::WaitForStdout(const std::string& text, int timeout_ms) {
  std::unique_lock lock(mu_);
  // Both streams closing also ends the wait, as no more text can come; the second search then
  // tells a match from an early end.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return out_.find(text) != std::string::npos || open_streams_ == 0;
  }) && out_.find(text) != std::string::npos;
}

int Subprocess::Wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  if (exited_) return exit_code_;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      // A process ended by a signal gives 128 plus its number, as shells do: SIGKILL (9) gives
      // 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      Kill();
      waitpid(pid_, &status, 0);
      exited_ = true;
      exit_code_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Let the readers take in the last output.
  std::unique_lock lock(mu_);
  // The limit matters when a process started by the child still holds a pipe open, as the stream
  // then doesn't end with the child.
  cv_.wait_for(lock, std::chrono::seconds(5), [&] { return open_streams_ == 0; });
  return exit_code_;
}

void Subprocess::Kill() {
  // Once the process is reaped its pid may belong to another one, so nothing is sent after exited_
  // is set.
  if (pid_ > 0 && !exited_) kill(pid_, SIGKILL);
}

std::string Subprocess::out() const {
  std::lock_guard lock(mu_);
  return out_;
}

std::string Subprocess::err() const {
  std::lock_guard lock(mu_);
  return err_;
}

PortHolder::PortHolder(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  // For port 0 the system has picked the number, so it is read back from the socket.
  socklen_t len = sizeof addr;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

PortHolder::~PortHolder() {
  if (fd_ >= 0) close(fd_);
}

// Tries up to 200 random starting points from 20000 to 54999 and gives 0 when none fits. Each
// probe's listener closes before the next port is tried, so the ports are found free but not
// reserved.
int FindFreePortRun(int count) {
  std::mt19937 rng(std::random_device{}());
  for (int attempt = 0; attempt < 200; attempt++) {
    int base = 20000 + int(rng() % 35000);
    bool all = true;
    for (int p = base; p < base + count && all; p++) all = PortHolder(p).ok();
    if (all) return base;
  }
  return 0;
}

}  // namespace cobbleden::testing
