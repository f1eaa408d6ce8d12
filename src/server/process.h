// The supervised game server: the one child process of the panel.
//
// ServerProcess builds the `java` command line from the current
// configuration, checks the server folder before launching, connects the
// three console pipes, and runs four threads per child: a console reader on
// standard output and one on standard error, a waiter that reports the exit
// (and restarts the server after an exit nobody asked for, when the owner
// turned that on), and a poller that sends "tps" and "mspt" every 20 seconds
// so the dashboard has figures. It stops the server cleanly through its own
// console, with a forced kill after the shutdown time-out.
//
// Lock order: this object's lock before the configuration store's and the
// event hub's; it calls back into the operation lock only through the
// crash restart gate, from the waiter thread, holding none of its locks.
#ifndef COBBLEDEN_SERVER_PROCESS_H_
#define COBBLEDEN_SERVER_PROCESS_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/progress.h"
#include "base/status.h"
#include "base/stop_signal.h"
#include "server/console_scan.h"

namespace cobbleden {

class ConfigStore;
class EventHub;

// JVM options, given before "-jar", that make the server write its standard
// output and error and read its standard input as UTF-8 whatever the
// desktop's locale or code page (Java writes them in the platform encoding
// otherwise: "?" for every non-ASCII character on Windows pipes and without
// a UTF-8 locale). Java 17 takes System.out and System.err from
// file.encoding unless sun.stdout.encoding / sun.stderr.encoding say
// otherwise, and readers of System.in from file.encoding; Java 18 defaults
// file.encoding to UTF-8 but writes System.out in sun.stdout.encoding; 19
// and later read stdout.encoding and stderr.encoding, and 25 adds
// stdin.encoding. Nothing else about the server's locale changes: numbers
// and dates keep the owner's language.
inline constexpr const char* kJavaUtf8Options[] = {
    "-Dfile.encoding=UTF-8",        "-Dsun.stdout.encoding=UTF-8", "-Dsun.stderr.encoding=UTF-8",
    "-Dstdout.encoding=UTF-8",      "-Dstderr.encoding=UTF-8",     "-Dstdin.encoding=UTF-8",
};

class ServerProcess {
 public:
  struct Metrics {
    std::chrono::nanoseconds uptime{0};  // 0 when not running
    std::string exit_error;              // last failure text, "" when none
    double tps = 0;
    double mspt = 0;
  };

  // The waits of the supervision. Tests shorten them.
  struct Timing {
    std::chrono::milliseconds first_poll{20000};     // launch to the first "tps"
    std::chrono::milliseconds poll_interval{20000};  // between polls
    std::chrono::milliseconds poll_gap{700};         // "tps" to "mspt"
    std::chrono::milliseconds restart_delay{3000};   // exit to automatic restart
    // How long the waiter lets the readers finish the output of a child
    // that has exited before it gives up on them (something the server
    // started may still hold its console open).
    std::chrono::milliseconds reader_grace{2000};
  };

  // What the console readers did, for tests and benchmarks.
  struct ConsoleCounters {
    uint64_t lines = 0;      // lines read from both streams
    uint64_t published = 0;  // lines handed to the event hub
    uint64_t hidden = 0;     // the panel's own polling answers, not published
    uint64_t cut = 0;        // lines longer than kMaxLine, cut at it
  };

  // How the automatic restart after an exit nobody asked for is carried
  // out. `mark` is called by the waiter as soon as the exit is seen;
  // `restart`, given that mark, after the restart delay: it decides whether
  // to start the server (through Start) and tells the console what it did.
  // Without a gate the waiter announces the restart and calls Start itself.
  struct CrashRestartGate {
    std::function<uint64_t()> mark;
    std::function<void(uint64_t mark)> restart;
  };

  // A console line longer than this is published cut to this length, and
  // the rest of it, up to its line feed, is read and dropped.
  static constexpr size_t kMaxLine = 2 << 20;

  // Both pointers must outlive the object.
  ServerProcess(ConfigStore* config, EventHub* events);
  // Kills a running child and joins every thread of every child.
  ~ServerProcess();
  // Where each start reports its way up to "Done" (launch, world
  // preparation, spawn area percentage). Set before the first start; must
  // outlive the object.
  void SetProgress(ProgressRegistry* progress) { progress_ = progress; }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // A child is registered and has an operating-system process.
  bool Running() const;
  // The registered child's process id; 0 when none.
  int PID() const;
  // How many times a child was registered or went away: a state read
  // before and after differs whenever the server started or stopped in
  // between, however briefly.
  uint64_t Changes() const;
  Metrics GetMetrics() const;

  // Checks the server folder, launches and registers a child. Errors:
  // "server is already running", "server folder is not configured",
  // "server JAR not found: <path>", "server JAR looks empty or invalid:
  // <path>", "Minecraft EULA has not been accepted in eula.txt", or the
  // launcher's error (nothing registered).
  Status Start();
  // Who asks for a stop: the owner (the stop and kill buttons), or the
  // panel's own work (a restart, a backup, an install), which starts the
  // server again afterwards.
  enum class StopBy { kPanel, kOwner };
  // Sends "stop" through the console and blocks until the exit has been
  // processed, or until the shutdown time-out passed and the child was
  // killed (then also briefly for the killed child to be cleared).
  Status Stop(StopBy by = StopBy::kPanel);
  // Ends the child at once; does not wait. No automatic restart follows.
  Status Kill(StopBy by = StopBy::kPanel);
  // The owner asked for a stop or a kill since the last start: work that
  // stopped the server to start it again leaves it stopped instead.
  bool StoppedByOwner() const;
  // Sends one console line (trimmed; blank sends nothing). The owner's own
  // "tps" or "mspt" closes the matching windows so their answers are shown.
  Status Command(std::string_view text);
  // Sends one console line and waits for the server's answer to it: a line
  // the server logs itself (console_answer.h) whose message is one of
  // `answers`, read from the moment the line goes out (a line the server
  // printed before it read this one may still match: callers that care
  // send the command once the earlier answers are in). Errors: those of Command;
  // "Minecraft stopped before it answered \"<command>\"" (kConflict) as
  // soon as the child has exited and its output is read; "no answer to
  // \"<command>\" within N seconds" (kInternal) when the time passes.
  Status CommandAndWait(std::string_view text, const std::vector<std::string>& answers,
                        std::chrono::milliseconds timeout);

  void SetTiming(const Timing& timing);
  // Set once, before the first start (App routes the restart through the
  // operation lock).
  void SetCrashRestartGate(CrashRestartGate gate);
  ConsoleCounters console_counters() const;

 private:
  struct Child;
  struct AnswerWait;

  void Scan(std::shared_ptr<Child> child, bool is_stdout);
  void HandleLine(Child& child, std::string_view line, int* hide_setting);
  // Writes one console line to the registered child. Holds mu_.
  Status WriteCommandLocked(std::string_view text);
  // Moves the start-up progress along for one console line.
  static void NoteStartupLine(Progress* startup, std::string_view line);
  void WaitForExit(std::shared_ptr<Child> child);
  void PollInternal(std::shared_ptr<Child> child);
  Status InternalMetricCommand(const std::shared_ptr<Child>& child, std::string_view command);
  // Joins the threads of children whose threads have all ended.
  void ReapFinishedChildren();

  // Constant after construction.
  ConfigStore* const config_;
  EventHub* const events_;
  ProgressRegistry* progress_ = nullptr;

  // Closed by the destructor: ends sleeps and waits, refuses new starts.
  StopSignal closing_;

  mutable std::shared_mutex mu_;
  // Guarded by mu_.
  std::shared_ptr<Child> child_;  // the registered child, or null
  uint64_t changes_ = 0;
  bool stopped_by_owner_ = false;
  SteadyTime started_{};
  ConsoleMetrics console_;
  Timing timing_;
  CrashRestartGate crash_gate_;

  std::mutex children_mu_;
  // Guarded by children_mu_: every child whose threads have not been joined.
  std::vector<std::shared_ptr<Child>> children_;

  std::atomic<uint64_t> lines_{0}, published_{0}, hidden_{0}, cut_{0};
};

}  // namespace cobbleden

#endif  // COBBLEDEN_SERVER_PROCESS_H_
