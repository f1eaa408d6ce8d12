// The application object: owns every subsystem's state, chooses the
// listening address and serves. Every API handler is an operation on it
// (the handlers live in api/ and receive the App they serve; the routes are
// installed through AppOptions::install_routes).
//
// Lock order, outermost first: restart_mu(); the server process's lock;
// then the configuration store's and the event hub's locks, innermost.
#ifndef COBBLEDEN_PANEL_APP_H_
#define COBBLEDEN_PANEL_APP_H_

#include <atomic>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/operation_lock.h"
#include "base/progress.h"
#include "base/status.h"
#include "base/stop_signal.h"
#include "automation/automation_loop.h"
#include "automation/automation_state.h"
#include "automation/broadcasts.h"
#include "config/config.h"
#include "config/settings.h"
#include "events/event_hub.h"
#include "host/figure_history.h"
#include "host/stats.h"
#include "http/router.h"
#include "http/server.h"
#include "ops/ops_loop.h"
#include "ops/pro_state.h"
#include "panel/live_status.h"
#include "server/process.h"

namespace cobbleden {

class App;

struct AppOptions {
  // The data-dir option; empty means the default data directory.
  std::string data_dir_override;
  ServiceSettings settings = ServiceSettings::FromEnvironment();
  // Where the ready, already-running and port-moved lines go.
  std::ostream* out = &std::cout;
  // Tests only: listen on exactly this port (0: any free port) instead of
  // the configured one, without the existing-instance probe or fallbacks.
  int test_listen_port = -1;
  // The HTTP server's limits (tests lengthen its time-outs).
  http::Server::Options http;
  // Registers the API routes on the router before serving (api::InstallRoutes).
  std::function<void(App&, http::Router&)> install_routes;
  // Tests only: the wall clock of the operations record and loop, and how
  // often the operations loop runs.
  ProState::Clock pro_clock = Now;
  std::chrono::milliseconds ops_period = OpsLoop::kPeriod;
  // Tests only: how long a verified backup that keeps the server running
  // waits for it to pause saving and write its world.
  std::chrono::milliseconds save_wait = kSaveWait;
  // Tests only: the monotonic clock of the restart schedule, the update
  // check, the countdown and the broadcast schedules and repeat guard, and
  // how often the automation loop runs.
  std::function<SteadyTime()> steady_clock = SteadyNow;
  std::chrono::milliseconds automation_period = AutomationLoop::kPeriod;
  // The plugin updater as the automation loop uses it: the six-hourly check
  // and the apply inside a scheduled restart. Left empty, the panel's own
  // updater (automation/plugin_updates.h) does both; tests put fakes here.
  std::function<Status()> check_plugin_updates;
  std::function<Status(const AutomationSettings&)> apply_plugin_updates;
};

class App {
 public:
  // Loads or creates the configuration and builds every subsystem.
  static Result<std::unique_ptr<App>> New(AppOptions options);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Chooses the listening address (or hands over to a running copy), starts
  // the background work, announces the URL and serves. Returns only when
  // serving ends or start-up fails.
  Status Run(bool open_browser);
  // Ends Run (tests): closes the stop signal, stops serving, waits for the
  // background threads. Also ends a Run that has not begun serving yet.
  void Shutdown();

  // The URL the panel serves on, once Run has bound it ("" before).
  std::string url() const;
  // Blocks until Run has bound (true) or failed/handed over (false).
  bool WaitUntilServing();

  // What handlers work with.
  ConfigStore& config() { return *config_; }
  EventHub& events() { return *events_; }
  ServerProcess& process() { return *process_; }
  StatsCache& stats() { return stats_; }
  // The status answer's ping, folder and address facts, kept current in the
  // background.
  LiveStatusCache& live() { return live_; }
  // The game server's recent figures for the dashboard's sparklines.
  FigureHistory& figures() { return figures_; }
  // The automation state with the task history, and the operations record.
  AutomationState& automation() { return *automation_; }
  ProState& pro() { return *pro_; }
  // The broadcast buttons, and the automation loop (Run starts it; tests
  // and benchmarks also drive single cycles).
  BroadcastState& broadcasts() { return *broadcasts_; }
  AutomationLoop& automation_loop() { return *automation_loop_; }
  // One step of the broadcast scheduler (the automation loop's first step).
  void BroadcastTick(bool active);
  // Broadcasts go to the game server's console and into the task history.
  BroadcastSink ConsoleSink();
  // The game server as verified backups and the operations loop drive it:
  // a start waits to see the server come up.
  GameServerControl GameServer();
  // The operations loop (Run starts it; tests also drive single cycles).
  OpsLoop& ops_loop() { return *ops_loop_; }
  const std::string& data_dir() const { return data_dir_; }
  // Serialises every operation that starts the server or changes its files
  // or configuration.
  OperationLock& restart_mu() { return restart_mu_; }
  const ServiceSettings& settings() const { return options_.settings; }
  StopSignal& stop_signal() { return stop_; }
  // Progress of long work, for the browser's activity area.
  ProgressRegistry& progress() { return progress_; }

 private:
  App(AppOptions options, std::unique_ptr<ConfigStore> config);
  void AfterDelay(std::chrono::milliseconds delay, std::function<void()> fn);
  // The automatic restart after a crash, through the operation lock.
  void CrashRestart(uint64_t mark);

  // Constant after construction.
  const AppOptions options_;
  const std::unique_ptr<ConfigStore> config_;
  const std::string data_dir_;
  const std::unique_ptr<EventHub> events_;
  // Before process_ and everything else that reports progress from its
  // own threads.
  ProgressRegistry progress_;
  // Before process_: the server's automatic restart takes it, so it must
  // outlive the process object's threads.
  OperationLock restart_mu_;
  const std::unique_ptr<ServerProcess> process_;
  const std::unique_ptr<AutomationState> automation_;
  const std::unique_ptr<ProState> pro_;
  const std::unique_ptr<BroadcastState> broadcasts_;
  StatsCache stats_;
  LiveStatusCache live_;
  FigureHistory figures_;
  std::unique_ptr<OpsLoop> ops_loop_;  // set by the constructor
  std::unique_ptr<AutomationLoop> automation_loop_;  // set by the constructor

  StopSignal stop_;
  http::Router router_;
  std::unique_ptr<http::Server> http_server_;

  mutable std::mutex state_mu_;
  std::condition_variable state_cv_;
  // Guarded by state_mu_.
  std::string url_;
  bool run_settled_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace cobbleden

#endif  // COBBLEDEN_PANEL_APP_H_
