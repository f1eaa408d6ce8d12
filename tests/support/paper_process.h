// The fake Paper server run on its own, without a panel: `java -jar
// server.jar nogui` in a server folder, its console collected in the
// background, commands written to its standard input. For tests and
// benchmarks that drive plugins inside the game server.
#ifndef COBBLEDEN_TESTS_SUPPORT_PAPER_PROCESS_H_
#define COBBLEDEN_TESTS_SUPPORT_PAPER_PROCESS_H_

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/status.h"
#include "platform/process.h"

namespace cobbleden::testing {

class PaperProcess {
 public:
  // Starts `java -Xms<heap> -Xmx<heap> -jar <jar> nogui` in dir.
  static Result<std::unique_ptr<PaperProcess>> Start(const std::string& jar, const std::string& dir,
                                                     const std::string& heap = "256M");
  // Sends "stop" and waits for the exit; kills the server if it has not
  // ended within 15 seconds.
  ~PaperProcess();
  PaperProcess(const PaperProcess&) = delete;
  PaperProcess& operator=(const PaperProcess&) = delete;

  // Waits until the console (standard output) holds `part`, starting the
  // search at byte `from`; false on time-out or when the server ended.
  bool WaitFor(const std::string& part, std::chrono::milliseconds timeout = std::chrono::seconds(30),
               size_t from = 0);
  // One console command (a line feed is added).
  Status Command(const std::string& line);
  // Everything printed so far on standard output, and on standard error.
  std::string console() const;
  std::string errors() const;
  // "stop", then waits for the exit (killing after the time-out); the exit
  // code, or -1 when it had to be killed.
  int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(15));

 private:
  PaperProcess() = default;
  void Read(platform::ChildProcess::Stream stream, std::string* sink);

  std::unique_ptr<platform::ChildProcess> child_;
  std::thread out_reader_, err_reader_, waiter_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  // Guarded by mu_.
  std::string out_, err_;
  bool exited_ = false;
  int exit_code_ = -1;
};

}  // namespace cobbleden::testing

#endif  // COBBLEDEN_TESTS_SUPPORT_PAPER_PROCESS_H_
