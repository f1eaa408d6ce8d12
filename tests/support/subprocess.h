// Running a program from a test: its standard output and error are
// collected in the background so the test can wait for a line.
#ifndef COBBLEDEN_TESTS_SUPPORT_SUBPROCESS_H_
#define COBBLEDEN_TESTS_SUPPORT_SUBPROCESS_H_

#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cobbleden::testing {

class Subprocess {
 public:
  // Starts argv[0] (a path) with the current environment plus `env`
  // (NAME=value entries override). Standard input is /dev/null.
  Subprocess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
  ~Subprocess();  // kills the process if it still runs

  pid_t pid() const { return pid_; }
  // Waits until stdout contains text; false on time-out or exit.
  bool WaitForStdout(const std::string& text, int timeout_ms = 10000);
  // Waits for the exit; gives the exit code, or -1 after killing it at the
  // time-out.
  int Wait(int timeout_ms = 10000);
  void Kill();
  std::string out() const;
  std::string err() const;

 private:
  void Reader(int fd, std::string* sink);

  pid_t pid_ = -1;
  int exit_code_ = -1;
  bool exited_ = false;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string out_, err_;
  int open_streams_ = 0;
  std::vector<std::thread> readers_;
};

// Holds a TCP listener on 127.0.0.1:port (an "other program" occupying a
// port). port 0 picks a free one.
class PortHolder {
 public:
  explicit PortHolder(int port);
  ~PortHolder();
  bool ok() const { return fd_ >= 0; }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A run of `count` consecutive free loopback ports; gives the first.
int FindFreePortRun(int count);

}  // namespace cobbleden::testing

#endif  // COBBLEDEN_TESTS_SUPPORT_SUBPROCESS_H_
