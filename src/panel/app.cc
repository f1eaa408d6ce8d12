#include "panel/app.h"

#include "panel/plugin_update_host.h"

#include "backup/plain_backups.h"
#include "base/file_util.h"
#include "base/strings.h"
#include "bridge/companion_jar.h"
#include "bridge/presence.h"
#include "http/security.h"
#include "http/static_files.h"
#include "ops/world_import.h"
#include "panel/leftovers.h"
#include "panel/listen.h"
#include "panel/plugin_update_host.h"
#include "platform/launch.h"
#include "server/ping.h"
#include "server/server_control.h"

namespace cobbleden {

Result<std::unique_ptr<App>> App::New(AppOptions options) {
  ASSIGN_OR_RETURN(std::unique_ptr<ConfigStore> config,
                   ConfigStore::Load(options.data_dir_override));
  std::unique_ptr<App> app(new App(std::move(options), std::move(config)));
  // The task history first: loading the operations record may note in it.
  app->automation_->Load();
  app->pro_->Load();
  app->broadcasts_->Load();
  return app;
}

App::App(AppOptions options, std::unique_ptr<ConfigStore> config)
    : options_(std::move(options)),
      config_(std::move(config)),
      data_dir_(DirName(config_->path())),
      events_(std::make_unique<EventHub>(600)),
      process_(std::make_unique<ServerProcess>(config_.get(), events_.get())),
      automation_(std::make_unique<AutomationState>(data_dir_, events_.get(), Now,
                                                    options_.steady_clock)),
      pro_(std::make_unique<ProState>(data_dir_, automation_.get(), events_.get(),
                                      options_.pro_clock)),
      broadcasts_(std::make_unique<BroadcastState>(data_dir_, events_.get(), Now,
                                                   options_.steady_clock)) {
  process_->SetProgress(&progress_);
  OpsLoopHost host;
  host.server_dir = [this] { return config_->Get().server_dir; };
  host.presence = [](const std::string& dir) { return CheckBridgePresence(dir, CompanionJar()); };
  host.read = [this] {
    const Config cfg = config_->Get();
    ServerReading r;
    r.running = process_->Running();
    const ServerProcess::Metrics metrics = process_->GetMetrics();
    r.tps = metrics.tps;
    r.mspt = metrics.mspt;
    r.stats = stats_.Get(process_->PID(), cfg);
    return r;
  };
  host.server = GameServer();
  host.note = [this](std::string_view line) { automation_->NoteTask(line); };
  host.operation_lock = &restart_mu_;
  ops_loop_ = std::make_unique<OpsLoop>(pro_.get(), std::move(host));

  AutomationLoopHost automation;
  automation.server_dir = [this] { return config_->Get().server_dir; };
  automation.presence = [](const std::string& dir) { return CheckBridgePresence(dir, CompanionJar()); };
  automation.maintenance = [this](const std::string& dir) { return pro_->Policy(dir).maintenance; };
  automation.broadcast_tick = [this](bool active) { BroadcastTick(active); };
  // The 6-hourly check asks Modrinth without the operation lock and takes it
  // only to merge; the scheduled restart applies under the lock it holds.
  automation.check_updates = options_.check_plugin_updates;
  if (!automation.check_updates) {
    automation.check_updates = [this] { return CheckPluginUpdates(PluginUpdateHostOf(*this), restart_mu_).status(); };
  }
  automation.apply_updates = options_.apply_plugin_updates;
  if (!automation.apply_updates) {
    automation.apply_updates = [this](const AutomationSettings& settings) {
      return ApplyPluginUpdates(PluginUpdateHostOf(*this), settings).status();
    };
  }
  automation.server.running = [this] { return process_->Running(); };
  automation.server.command = [this](const std::string& command) { return process_->Command(command); };
  automation.server.stop = [this] { return process_->Stop(); };
  automation.server.start = [this] { return StartServerAndSettle(*process_); };
  automation.server.stopped_by_owner = [this] { return process_->StoppedByOwner(); };
  automation.note = [this](std::string_view line) { automation_->NoteTask(line); };
  automation.operation_lock = &restart_mu_;
  automation_loop_ = std::make_unique<AutomationLoop>(automation_.get(), std::move(automation));

  ServerProcess::CrashRestartGate gate;
  gate.mark = [this] { return restart_mu_.operations(); };
  gate.restart = [this](uint64_t mark) { CrashRestart(mark); };
  process_->SetCrashRestartGate(std::move(gate));
}

void App::CrashRestart(uint64_t mark) {
  // An operation under way may be replacing the server's files: recovery
  // waits for it to end, then goes ahead only when nothing that changes
  // the server ran since the exit (the owner may mean to look at a server
  // changed meanwhile before it runs again). Work that only read or talked
  // to players is not counted and never holds recovery back.
  std::unique_lock op(restart_mu_, std::try_to_lock);
  if (!op.owns_lock()) {
    events_->Publish("Automatic crash recovery waits for another operation to finish\u2026", "panel");
    op = std::unique_lock(restart_mu_);
  }
  if (stop_.closed()) return;
  if (restart_mu_.operations() != mark + 1) {
    events_->Publish(
        "Automatic crash recovery skipped: the server was changed after it stopped. "
        "Start Minecraft when you are ready.",
        "warn");
    return;
  }
  events_->Publish("Automatic crash recovery is restarting Minecraft\u2026", "panel");
  process_->Start().IgnoreError();
}

BroadcastSink App::ConsoleSink() {
  BroadcastSink sink;
  sink.command = [this](const std::string& command) { return process_->Command(command); };
  sink.note = [this](std::string_view line) { automation_->NoteTask(line); };
  return sink;
}

void App::BroadcastTick(bool active) {
  // Sending chat changes nothing on the server: not counted as an operation.
  std::unique_lock op = restart_mu_.HoldQuietly();
  const Config cfg = config_->Get();
  const bool can_send =
      active && process_->Running() && !pro_->Policy(cfg.server_dir).maintenance;
  broadcasts_->Tick(cfg.server_dir, cfg.server_name, can_send, ConsoleSink());
}

GameServerControl App::GameServer() {
  GameServerControl server;
  server.running = [this] { return process_->Running(); };
  server.command = [this](const std::string& command) { return process_->Command(command); };
  server.stop = [this] { return process_->Stop(); };
  server.start = [this] { return StartServerAndSettle(*process_); };
  server.command_and_wait = [this](const std::string& command, const std::vector<std::string>& answers,
                                   std::chrono::milliseconds timeout) {
    return process_->CommandAndWait(command, answers, timeout);
  };
  server.pid = [this] { return process_->PID(); };
  server.save_wait = options_.save_wait;
  return server;
}

App::~App() { Shutdown(); }

void App::AfterDelay(std::chrono::milliseconds delay, std::function<void()> fn) {
  std::lock_guard lock(state_mu_);
  threads_.emplace_back([this, delay, fn = std::move(fn)] {
    if (!stop_.WaitFor(delay)) fn();
  });
}

Status App::Run(bool open_browser) {
  auto settle = [this](std::string url) {
    std::lock_guard lock(state_mu_);
    url_ = std::move(url);
    run_settled_ = true;
    state_cv_.notify_all();
  };

  const Config cfg = config_->Get();
  if (options_.install_routes) options_.install_routes(*this, router_);
  router_.SetFallback(http::ServeEmbeddedFiles);

  auto server = std::make_unique<http::Server>(
      http::WithSecurityFilter([this](http::Request& req, http::Response& res) { router_.Serve(req, res); }),
      options_.http);
  std::string address;
  if (options_.test_listen_port >= 0) {
    Status bound = server->Bind(cfg.bind_address, options_.test_listen_port);
    if (!bound.ok()) {
      settle("");
      return bound;
    }
    address = JoinHostPort(cfg.bind_address, server->port());
  } else {
    Result<ListenResult> listen =
        ListenForPanel(*server, cfg.bind_address, cfg.panel_port, *config_, *events_, *options_.out);
    if (!listen.ok()) {
      settle("");
      return listen.status();
    }
    if (!listen->existing_url.empty()) {
      *options_.out << "Cobbleden is already running at " << listen->existing_url << "\n" << std::flush;
      if (open_browser) platform::OpenUrl(listen->existing_url).IgnoreError();
      settle("");
      return Status::Ok();
    }
    address = listen->address;
  }
  // A Shutdown that came first finds no server to stop: Run ends here
  // instead of serving on. One that comes later stops this server, even
  // before it serves.
  bool shut_down = false;
  {
    std::lock_guard lock(state_mu_);
    shut_down = stop_.closed();
    if (!shut_down) http_server_ = std::move(server);
  }
  if (shut_down) {
    settle("");
    return Status::Ok();
  }
  // Work a killed panel left half done is settled before the first request
  // is served; what was done is told on the console. Only the copy that
  // serves does this: a second copy that hands over must not touch a
  // backup, restore, import or save the running copy is still making.
  for (const CleanupNote& note : CleanUpInterruptedBackups(data_dir_, cfg.server_dir)) {
    events_->Publish(note.text, note.failed ? "error" : "panel");
  }
  if (std::string paused = TakeInterruptedSavingPause(data_dir_); !paused.empty()) {
    events_->Publish(paused, "warn");
    automation_->NoteTask("A verified backup was cut off while world saving was paused");
  }
  if (RemoveWorldImportLeftovers(cfg.server_dir, data_dir_) > 0) {
    events_->Publish("Removed an unfinished world import left by an earlier run.", "panel");
  }
  const std::vector<std::string> temps = RemoveLeftoverTempFiles(data_dir_, cfg.server_dir);
  if (!temps.empty()) {
    events_->Publish(StrFormat("Removed %d unfinished temporary file%s left by an earlier run.",
                               int(temps.size()), temps.size() == 1 ? "" : "s"),
                     "panel");
  }

  // Background work, each ended by stop_: the host figures refresher, the
  // status answer's live facts.
  {
    std::lock_guard lock(state_mu_);
    threads_.emplace_back([this] {
      stats_.RunRefresher({[this] { return process_->PID(); }, [this] { return config_->Get(); }},
                          stop_);
    });
    threads_.emplace_back([this] {
      live_.RunRefresher(
          [this] { return LiveKey::Of(process_->PID(), process_->Changes(), config_->Get()); }, stop_);
    });
    // The figure history samples the running server at the browser's poll
    // rate; the host figures come from the cache, so a sample costs one
    // list ping on loopback.
    threads_.emplace_back([this] {
      figures_.RunSampler(
          {[this] { return process_->PID(); },
           [this]() -> std::optional<FigureSample> {
             const Config c = config_->Get();
             const ServerProcess::Metrics m = process_->GetMetrics();
             const SystemStats s = stats_.Get(process_->PID(), c);
             const PingStatus ping = MinecraftPing("127.0.0.1", c.server_port);
             return FigureSample::From(std::chrono::system_clock::now(), m.tps, m.mspt, s.server_memory,
                                       ping.players_online, s.cpu_percent);
           }},
          stop_);
    });
  }

  const std::string url = PanelUrlForAddress(address);
  const std::string ready = "Cobbleden is ready at " + url;
  events_->Publish(ready, "panel");
  *options_.out << ready << "\n" << std::flush;

  if (open_browser) {
    AfterDelay(std::chrono::milliseconds(350), [url] { platform::OpenUrl(url).IgnoreError(); });
  }
  if (cfg.start_on_panel_launch && cfg.first_run_done) {
    AfterDelay(std::chrono::seconds(1), [this] {
      // Like every other start: under the operation lock, so an operation
      // the owner began meanwhile (a restore, an install) finishes first,
      // and watched, so a server that dies at once is reported. One the
      // owner has started already is left as it is.
      std::lock_guard op(restart_mu_);
      if (stop_.closed() || process_->Running()) return;
      Status started = StartServerAndSettle(*process_);
      if (!started.ok()) events_->Publish("Automatic server start failed: " + started.message(), "error");
    });
  }
  {
    std::lock_guard lock(state_mu_);
    threads_.emplace_back([this] { ops_loop_->Run(stop_, options_.ops_period); });
    threads_.emplace_back(
        [this] { automation_loop_->Run(stop_, options_.automation_period); });
  }
  settle(url);

  Status served = http_server_->Serve();
  stop_.Close();
  return served;
}

void App::Shutdown() {
  stop_.Close();
  http::Server* server = nullptr;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(state_mu_);
    server = http_server_.get();
    threads.swap(threads_);
  }
  if (server) server->Shutdown();
  for (auto& t : threads) {
    if (t.joinable()) t.join();
  }
}

std::string App::url() const {
  std::lock_guard lock(state_mu_);
  return url_;
}

bool App::WaitUntilServing() {
  std::unique_lock lock(state_mu_);
  state_cv_.wait(lock, [&] { return run_settled_; });
  return !url_.empty();
}

}  // namespace cobbleden
