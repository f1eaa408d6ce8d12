/*
 * Runs a server jar as a child process with three background threads: two append its output
 * streams to strings, one waits for the exit and records the code. They share this state with the
 * caller under one mutex, and each change signals the condition variable on which WaitFor and Stop
 * sleep. The threads use the child, so the destructor stops it and joins them before the members
 * go away.
 */
#include "support/paper_process.h"

#include <iterator>

#include "server/process.h"

namespace cobbleden::testing {

Result<std::unique_ptr<PaperProcess>> PaperProcess::Start(const std::string& jar, const std::string& dir,
                                                          const std::string& heap) {
  // Started as the panel starts it, console encoding included.
  platform::ChildCommand command{"java", {"-Xms" + heap, "-Xmx" + heap}, dir};
  // Java passes whatever follows the jar name to the program, so options for the virtual machine
  // must come before -jar.
  command.args.insert(command.args.end(), std::begin(kJavaUtf8Options), std::end(kJavaUtf8Options));
  command.args.insert(command.args.end(), {"-jar", jar, "nogui"});
  ASSIGN_OR_RETURN(std::unique_ptr<platform::ChildProcess> child, platform::ChildProcess::Spawn(command));
  std::unique_ptr<PaperProcess> p(new PaperProcess());
  p->child_ = std::move(child);
  // The threads hold the object's address, not the unique_ptr, so returning the pointer leaves
  // them valid. child_ must be set before they start.
  PaperProcess* self = p.get();
  p->out_reader_ = std::thread([self] { self->Read(platform::ChildProcess::Stream::kStdout, &self->out_); });
  p->err_reader_ = std::thread([self] { self->Read(platform::ChildProcess::Stream::kStderr, &self->err_); });
  p->waiter_ = std::thread([self] {
    platform::ExitStatus status = self->child_->Wait();
    std::lock_guard lock(self->mu_);
    self->exited_ = true;
    self->exit_code_ = status.exited ? status.code : -1;
    self->cv_.notify_all();
  });
  return p;
}

PaperProcess::~PaperProcess() {
  Stop();
  if (waiter_.joinable()) waiter_.join();
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

void PaperProcess::Read(platform::ChildProcess::Stream stream, std::string* sink) {
  char buf[8192];
  while (true) {
    Result<size_t> n = child_->Read(stream, buf, sizeof buf);
    if (!n.ok() || *n == 0) return;
    std::lock_guard lock(mu_);
    sink->append(buf, *n);
    cv_.notify_all();
  }
}

bool PaperProcess::WaitFor(const std::string& part, std::chrono::milliseconds timeout, size_t from) {
  std::unique_lock lock(mu_);
  // With from taken as console().size() before a command, only output added after that point can
  // match.
  auto found = [&] { return out_.size() > from && out_.find(part, from) != std::string::npos; };
  cv_.wait_for(lock, timeout, [&] { return found() || exited_; });
  return found();
}

Status PaperProcess::Command(const std::string& line) { return child_->WriteStdin(line + "\n"); }

std::string PaperProcess::console() const {
  std::lock_guard lock(mu_);
  return out_;
}

std::string PaperProcess::errors() const {
  std::lock_guard lock(mu_);
  return err_;
}

int PaperProcess::Stop(std::chrono::milliseconds timeout) {
  {
    std::lock_guard lock(mu_);
    if (exited_) return exit_code_;
  }
  child_->WriteStdin("stop\n", std::chrono::seconds(2)).IgnoreError();
  std::unique_lock lock(mu_);
  if (cv_.wait_for(lock, timeout, [&] { return exited_; })) return exit_code_;
  // Kill runs without mu_ held, so the readers and the waiter can go on. The wait after it has no
  // time-out and relies on the waiter to set exited_.
  lock.unlock();
  child_->Kill().IgnoreError();
  lock.lock();
  cv_.wait(lock, [&] { return exited_; });
  return -1;
}

}  // namespace cobbleden::testing
