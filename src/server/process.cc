#include "server/process.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <thread>

#include "base/file_util.h"
#include "base/strings.h"
#include "base/text_encoding.h"
#include "config/config.h"
#include "events/event_hub.h"
#include "platform/process.h"
#include "server/console_answer.h"
#include "server/start_files.h"

namespace cobbleden {

using SteadyClock = std::chrono::steady_clock;

// One launched child and the threads that serve it.
struct ServerProcess::Child {
  std::unique_ptr<platform::ChildProcess> proc;
  // Set by Stop and Kill (under the process lock): the exit was asked for.
  bool stop_requested = false;

  // Closed when both console readers have ended.
  StopSignal readers_done;
  std::atomic<int> readers_left{2};
  // Closed by the waiter once the exit is processed and the child cleared.
  StopSignal exited;
  // Closed with `exited`, or by the destructor: ends the poller.
  StopSignal wake;

  std::vector<std::thread> threads;
  std::atomic<int> threads_running{0};
  // The start-up's progress; set before the threads start.
  ProgressHandle startup;

  // The answers CommandAndWait is waiting for, and whether the child has
  // exited with all its output read. Guarded by answers_mu.
  std::mutex answers_mu;
  std::condition_variable answers_cv;
  std::vector<AnswerWait*> answer_waits;
  bool output_ended = false;
};

// One CommandAndWait: the answers it takes. Guarded by the child's answers_mu.
struct ServerProcess::AnswerWait {
  const std::vector<std::string>* answers;
  bool answered = false;
};

namespace {

// Marks one of a child's threads as ended when it leaves its function.
struct ThreadDone {
  std::atomic<int>* counter;
  ~ThreadDone() { counter->fetch_sub(1); }
};

constexpr size_t kReadChunk = 64 << 10;

}  // namespace

ServerProcess::ServerProcess(ConfigStore* config, EventHub* events)
    : config_(config), events_(events) {}

ServerProcess::~ServerProcess() {
  closing_.Close();
  {
    // Serialises with Start: no child can be registered after this.
    std::unique_lock lock(mu_);
    if (child_) {
      child_->stop_requested = true;
      child_->proc->Kill().IgnoreError();
    }
  }
  std::vector<std::shared_ptr<Child>> children;
  {
    std::lock_guard lock(children_mu_);
    children.swap(children_);
  }
  for (auto& c : children) {
    c->wake.Close();
    // Readers still blocked on a console that something else holds open.
    c->proc->CancelReads();
  }
  for (auto& c : children) {
    for (auto& t : c->threads) {
      if (t.joinable()) t.join();
    }
  }
}

bool ServerProcess::Running() const {
  std::shared_lock lock(mu_);
  return child_ != nullptr;
}

int ServerProcess::PID() const {
  std::shared_lock lock(mu_);
  return child_ ? child_->proc->pid() : 0;
}

bool ServerProcess::StoppedByOwner() const {
  std::shared_lock lock(mu_);
  return stopped_by_owner_;
}

uint64_t ServerProcess::Changes() const {
  std::shared_lock lock(mu_);
  return changes_;
}

ServerProcess::Metrics ServerProcess::GetMetrics() const {
  std::shared_lock lock(mu_);
  Metrics m;
  if (child_) m.uptime = SteadyClock::now() - started_;
  m.exit_error = console_.exit_error;
  m.tps = console_.tps;
  m.mspt = console_.mspt;
  return m;
}

void ServerProcess::SetTiming(const Timing& timing) {
  std::unique_lock lock(mu_);
  timing_ = timing;
}

void ServerProcess::SetCrashRestartGate(CrashRestartGate gate) {
  std::unique_lock lock(mu_);
  crash_gate_ = std::move(gate);
}

ServerProcess::ConsoleCounters ServerProcess::console_counters() const {
  return {lines_.load(), published_.load(), hidden_.load(), cut_.load()};
}

void ServerProcess::ReapFinishedChildren() {
  std::vector<std::shared_ptr<Child>> finished;
  {
    std::lock_guard lock(children_mu_);
    std::erase_if(children_, [&](const std::shared_ptr<Child>& c) {
      if (c->threads_running.load() != 0) return false;
      finished.push_back(c);
      return true;
    });
  }
  for (auto& c : finished) {
    for (auto& t : c->threads) {
      if (t.joinable()) t.join();
    }
  }
}

Status ServerProcess::Start() {
  std::unique_lock lock(mu_);
  if (closing_.closed()) return ConflictError("the panel is shutting down");
  if (child_) return ConflictError("server is already running");
  ReapFinishedChildren();

  const Config cfg = config_->Get();
  if (cfg.server_dir.empty()) return ConflictError("server folder is not configured");
  const std::string jar = ServerJarPath(cfg.server_dir, cfg.jar_file);
  TRY(CheckServerJar(jar));
  if (!EulaAccepted(cfg.server_dir)) {
    return ConflictError("Minecraft EULA has not been accepted in eula.txt");
  }

  // The child runs in the server folder; a relative jar path would be
  // resolved against it a second time, so the jar is named absolutely.
  platform::ChildCommand command;
  command.program = cfg.java_path;
  command.args = {StrFormat("-Xms%dM", cfg.min_memory_mb), StrFormat("-Xmx%dM", cfg.max_memory_mb)};
  command.args.insert(command.args.end(), std::begin(kJavaUtf8Options), std::end(kJavaUtf8Options));
  command.args.insert(command.args.end(), {"-jar", AbsPath(jar).value_or(jar), "nogui"});
  command.working_dir = cfg.server_dir;
  Result<std::unique_ptr<platform::ChildProcess>> proc = platform::ChildProcess::Spawn(command);
  if (!proc.ok()) return proc.status().WithCode(Code::kConflict);

  auto child = std::make_shared<Child>();
  child->proc = std::move(proc).value();
  if (progress_ != nullptr) {
    child->startup = progress_->Begin("start", "Starting Minecraft");
    child->startup->Step("Launching Java");
  }
  child_ = child;
  changes_++;
  stopped_by_owner_ = false;
  started_ = SteadyClock::now();
  console_.exit_error.clear();
  console_.tps = 0;
  console_.mspt = 0;
  console_.CloseWindows();

  events_->Publish(StrFormat("Cobbleden launched Minecraft (PID %d).", child->proc->pid()), "panel");

  child->threads_running = 4;
  child->threads.emplace_back([this, child] { Scan(child, true); });
  child->threads.emplace_back([this, child] { Scan(child, false); });
  child->threads.emplace_back([this, child] { WaitForExit(child); });
  child->threads.emplace_back([this, child] { PollInternal(child); });
  std::lock_guard children_lock(children_mu_);
  children_.push_back(std::move(child));
  return Status::Ok();
}

Status ServerProcess::Stop(StopBy by) {
  std::shared_ptr<Child> child;
  int timeout_sec = 0;
  {
    std::unique_lock lock(mu_);
    // Noted even when the server has just gone: a restart that stopped it
    // a moment earlier must not start it again.
    if (by == StopBy::kOwner) stopped_by_owner_ = true;
    if (!child_) return ConflictError("server is not running");
    child = child_;
    child->stop_requested = true;
    Status wrote = child->proc->WriteStdin("stop\n");
    timeout_sec = config_->Get().shutdown_timeout_sec;
    if (!wrote.ok()) return wrote.WithCode(Code::kConflict);
  }
  if (child->exited.WaitFor(std::chrono::seconds(timeout_sec))) return Status::Ok();

  events_->Publish("Graceful shutdown timed out; forcing the Java process to stop.", "warn");
  Status killed = child->proc->Kill();
  // Wait briefly for the waiter to clear the killed child, so that a start
  // right after (a restart) finds the server stopped.
  if (child->exited.WaitFor(std::chrono::seconds(5)) && !killed.ok()) {
    return Status::Ok();  // it ended by itself at the last moment
  }
  return killed.ok() ? killed : killed.WithCode(Code::kConflict);
}

Status ServerProcess::Kill(StopBy by) {
  std::unique_lock lock(mu_);
  if (by == StopBy::kOwner) stopped_by_owner_ = true;
  if (!child_) return ConflictError("server is not running");
  child_->stop_requested = true;
  Status killed = child_->proc->Kill();
  return killed.ok() ? killed : killed.WithCode(Code::kConflict);
}

Status ServerProcess::Command(std::string_view text) {
  std::unique_lock lock(mu_);
  return WriteCommandLocked(text);
}

Status ServerProcess::WriteCommandLocked(std::string_view text) {
  if (!child_) return ConflictError("server is not running");
  std::string line = Trim(text);
  if (line.empty()) return Status::Ok();
  std::string name = ToLower(StartsWith(line, "/") ? std::string_view(line).substr(1) : line);
  if (name == "tps") {
    console_.internal_tps_until = {};
  } else if (name == "mspt") {
    console_.internal_mspt_until = {};
    console_.internal_mspt_row_until = {};
    console_.mspt_response_until = {};
  }
  line.push_back('\n');
  Status wrote = child_->proc->WriteStdin(line);
  return wrote.ok() ? wrote : wrote.WithCode(Code::kConflict);
}

Status ServerProcess::CommandAndWait(std::string_view text, const std::vector<std::string>& answers,
                                     std::chrono::milliseconds timeout) {
  const std::string command = Trim(text);
  AnswerWait wait{&answers};
  std::shared_ptr<Child> child;
  {
    std::unique_lock lock(mu_);
    if (!child_) return ConflictError("server is not running");
    child = child_;
    // Watching starts before the line goes out, so the answer cannot slip
    // past.
    {
      std::lock_guard answers_lock(child->answers_mu);
      child->answer_waits.push_back(&wait);
    }
    if (Status wrote = WriteCommandLocked(command); !wrote.ok()) {
      std::lock_guard answers_lock(child->answers_mu);
      std::erase(child->answer_waits, &wait);
      return wrote;
    }
  }
  std::unique_lock answers_lock(child->answers_mu);
  child->answers_cv.wait_for(answers_lock, timeout, [&] { return wait.answered || child->output_ended; });
  std::erase(child->answer_waits, &wait);
  if (wait.answered) return Status::Ok();
  if (child->output_ended) return ConflictError("Minecraft stopped before it answered \"" + command + "\"");
  const long long seconds = (timeout.count() + 999) / 1000;
  return InternalError(StrFormat("no answer to \"%s\" within %lld second%s", command.c_str(), seconds,
                                 seconds == 1 ? "" : "s"));
}

Status ServerProcess::InternalMetricCommand(const std::shared_ptr<Child>& child,
                                            std::string_view command) {
  std::unique_lock lock(mu_);
  if (child_ != child) return ConflictError("server is not running");
  const SteadyTime until = SteadyClock::now() + kMetricWindow;
  std::string line = ToLower(Trim(command));
  if (line == "tps") console_.internal_tps_until = until;
  if (line == "mspt") console_.internal_mspt_until = until;
  line = Trim(command) + "\n";
  return child->proc->WriteStdin(line);
}

void ServerProcess::Scan(std::shared_ptr<Child> child, bool is_stdout) {
  ThreadDone done{&child->threads_running};
  const auto stream =
      is_stdout ? platform::ChildProcess::Stream::kStdout : platform::ChildProcess::Stream::kStderr;
  std::unique_ptr<char[]> chunk(new char[kReadChunk]);
  std::string pending;  // the start of a line that has no line feed yet
  bool dropping = false;  // skipping the rest of an over-long line

  auto emit = [&](std::string_view line, int* hide) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (Progress* p = child->startup.get(); p != nullptr && !p->finished()) NoteStartupLine(p, line);
    HandleLine(*child, line, hide);
  };
  auto release = [&] {
    pending.clear();
    // Give back the memory of a long line.
    if (pending.capacity() > kReadChunk) pending.shrink_to_fit();
  };
  auto cut_if_over = [&](int* hide) {
    if (pending.size() <= kMaxLine) return;
    cut_.fetch_add(1, std::memory_order_relaxed);
    emit(std::string_view(pending).substr(0, kMaxLine), hide);
    release();
    dropping = true;
  };

  while (true) {
    Result<size_t> n = child->proc->Read(stream, chunk.get(), kReadChunk);
    if (!n.ok() || *n == 0) break;
    // The HideInternalStats setting is read at most once per chunk.
    int hide = -1;
    std::string_view data(chunk.get(), *n);
    while (!data.empty()) {
      const char* nl = static_cast<const char*>(memchr(data.data(), '\n', data.size()));
      if (!nl) {
        if (!dropping) {
          pending.append(data);
          cut_if_over(&hide);
        }
        break;
      }
      std::string_view segment = data.substr(0, size_t(nl - data.data()));
      data.remove_prefix(segment.size() + 1);
      if (dropping) {
        dropping = false;
        continue;
      }
      if (pending.empty()) {
        if (segment.size() > kMaxLine) {
          cut_.fetch_add(1, std::memory_order_relaxed);
          segment = segment.substr(0, kMaxLine);
        }
        emit(segment, &hide);
        continue;
      }
      pending.append(segment.substr(0, kMaxLine + 1 - std::min(kMaxLine + 1, pending.size())));
      if (pending.size() > kMaxLine) {
        cut_.fetch_add(1, std::memory_order_relaxed);
        pending.resize(kMaxLine);
      }
      emit(pending, &hide);
      release();
    }
  }
  if (!pending.empty() && !dropping) {
    int hide = -1;
    emit(pending, &hide);
  }

  if (child->readers_left.fetch_sub(1) == 1) child->readers_done.Close();
}

void ServerProcess::NoteStartupLine(Progress* startup, std::string_view line) {
  constexpr std::string_view kSpawn = "Preparing spawn area: ";
  if (size_t at = line.find(kSpawn); at != std::string_view::npos) {
    std::string_view rest = line.substr(at + kSpawn.size());
    uint64_t pct = 0;
    size_t digits = 0;
    while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9') {
      pct = pct * 10 + uint64_t(rest[digits++] - '0');
    }
    if (digits == 0) return;
    if (startup->Snapshot().step != "Preparing spawn area") startup->Step("Preparing spawn area", "percent", 100);
    startup->SetDone(std::min<uint64_t>(pct, 100));
  } else if (line.find("Preparing level") != std::string_view::npos ||
             line.find("Preparing start region") != std::string_view::npos) {
    if (startup->Snapshot().step != "Launching Java") return;  // once, before the spawn area
    startup->Step("Preparing the world");
  } else if (line.find("Done (") != std::string_view::npos && line.find("For help") != std::string_view::npos) {
    startup->Finish(true, "Minecraft is ready.");
  }
}

void ServerProcess::HandleLine(Child& child, std::string_view bytes, int* hide_setting) {
  lines_.fetch_add(1, std::memory_order_relaxed);
  // The server is started to write UTF-8, but a wrapper script or an older
  // launcher may still write the ANSI code page: such a line is read as
  // Windows-1252 rather than shown as a row of replacement marks.
  std::string converted;
  std::string_view line = bytes;
  if (!IsValidUtf8(bytes)) {
    converted = Windows1252ToUtf8(bytes);
    line = converted;
  }
  {
    std::lock_guard answers_lock(child.answers_mu);
    if (!child.answer_waits.empty()) {
      if (std::optional<std::string> message = ServerInfoMessage(line)) {
        bool answered = false;
        for (AnswerWait* w : child.answer_waits) {
          if (!w->answered && std::find(w->answers->begin(), w->answers->end(), *message) != w->answers->end()) {
            w->answered = answered = true;
          }
        }
        if (answered) child.answers_cv.notify_all();
      }
    }
  }
  const ScannedLine scanned(line);
  const SteadyTime now = SteadyClock::now();
  bool window_open = false;
  {
    std::unique_lock lock(mu_);
    ParseMetrics(console_, scanned, now);
    ParseImportantFailure(console_, scanned);
    window_open = console_.AnyInternalWindowOpen(now);
  }
  if (window_open) {
    // The configuration is read outside the process lock.
    if (*hide_setting < 0) *hide_setting = config_->Get().hide_internal_stats ? 1 : 0;
    if (*hide_setting == 1) {
      std::unique_lock lock(mu_);
      if (ShouldSuppressInternalStats(console_, scanned, true, now)) {
        hidden_.fetch_add(1, std::memory_order_relaxed);
        return;
      }
    }
  }
  events_->Publish(line, ConsoleKind(scanned));
  published_.fetch_add(1, std::memory_order_relaxed);
}

void ServerProcess::WaitForExit(std::shared_ptr<Child> child) {
  ThreadDone done{&child->threads_running};
  const platform::ExitStatus status = child->proc->Wait();
  CrashRestartGate gate;
  {
    std::shared_lock lock(mu_);
    gate = crash_gate_;
  }
  const uint64_t mark = gate.mark ? gate.mark() : 0;

  // Let the readers publish what the server printed last (its failure
  // message usually), unless something else keeps the console open.
  Timing timing;
  {
    std::shared_lock lock(mu_);
    timing = timing_;
  }
  if (!child->readers_done.WaitFor(timing.reader_grace)) {
    child->proc->CancelReads();
    child->readers_done.WaitFor(std::chrono::hours(24));
  }
  {
    // Whoever waits for an answer from this child waits no longer.
    std::lock_guard answers_lock(child->answers_mu);
    child->output_ended = true;
    child->answers_cv.notify_all();
  }

  const std::string error = status.Text();
  bool stop_requested = false;
  {
    std::unique_lock lock(mu_);
    stop_requested = child->stop_requested;
    if (IsBlank(console_.exit_error)) {
      console_.exit_error = error;  // "" after a clean exit
    }
    if (child_ == child) {
      child_.reset();
      changes_++;
    }
  }
  if (child->startup.get() != nullptr) child->startup->Finish(false, "Minecraft stopped before it was ready.");
  if (!error.empty()) {
    events_->Publish("Minecraft stopped unexpectedly: " + error, "error");
  } else {
    events_->Publish("Minecraft server stopped.", "panel");
  }
  // A Stop waiting for this exit answers after the line above is out.
  child->exited.Close();
  child->wake.Close();
  if (stop_requested) return;
  if (!config_->Get().auto_restart) return;
  if (closing_.WaitFor(timing.restart_delay)) return;
  if (gate.restart) {
    gate.restart(mark);
    return;
  }
  events_->Publish("Automatic crash recovery is restarting Minecraft\u2026", "panel");
  Start().IgnoreError();
}

void ServerProcess::PollInternal(std::shared_ptr<Child> child) {
  ThreadDone done{&child->threads_running};
  Timing timing;
  {
    std::shared_lock lock(mu_);
    timing = timing_;
  }
  auto next = SteadyClock::now() + timing.first_poll;
  while (true) {
    if (child->wake.WaitFor(next - SteadyClock::now())) return;
    {
      std::shared_lock lock(mu_);
      if (child_ != child) return;
    }
    InternalMetricCommand(child, "tps").IgnoreError();
    if (child->wake.WaitFor(timing.poll_gap)) return;
    InternalMetricCommand(child, "mspt").IgnoreError();
    next += timing.poll_interval;
  }
}

}  // namespace cobbleden
