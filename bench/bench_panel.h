// The panel in-process for benchmarks: set up (so the status pings the
// closed game port and checks the folder), every outside address on a
// closed loopback port, serving on a free port.
#ifndef COBBLEDEN_BENCH_BENCH_PANEL_H_
#define COBBLEDEN_BENCH_BENCH_PANEL_H_

#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "api/routes.h"
#include "base/file_util.h"
#include "panel/app.h"

namespace cobbleden::bench {

class BenchPanel {
 public:
  // False when the panel could not start.
  bool Start() {
    Result<std::string> dir = MakeTempDir("cobbleden-bench-");
    if (!dir.ok()) return false;
    dir_ = *dir;
    Config c = DefaultConfig();
    c.first_run_done = true;
    c.server_dir = JoinPath(dir_, "server");
    c.server_port = 9;  // nothing listens there: the ping is refused at once
    (void)MakeDirs(c.server_dir);
    (void)WriteFileDurably(JoinPath(dir_, "config.json"), ToJson(c, 2) + "\n");
    AppOptions options;
    options.data_dir_override = dir_;
    options.out = &out_;
    options.test_listen_port = 0;
    options.install_routes = api::InstallRoutes;
    options.settings.ssdp_target = "127.0.0.1:9";
    options.settings.paper_api = options.settings.modrinth_api = "https://127.0.0.1:9";
    options.settings.ip_lookup_url = "https://127.0.0.1:9/";
    Result<std::unique_ptr<App>> app = App::New(std::move(options));
    if (!app.ok()) return false;
    app_ = std::move(*app);
    run_ = std::thread([this] { (void)app_->Run(false); });
    if (!app_->WaitUntilServing()) return false;
    const std::string url = app_->url();
    port_ = atoi(url.substr(url.rfind(':') + 1).c_str());
    return true;
  }
  ~BenchPanel() {
    if (app_) app_->Shutdown();
    if (run_.joinable()) run_.join();
    app_.reset();
    if (!dir_.empty()) (void)RemoveAll(dir_);
  }
  int port() const { return port_; }
  App& app() { return *app_; }

 private:
  std::string dir_;
  std::ostringstream out_;
  std::unique_ptr<App> app_;
  std::thread run_;
  int port_ = 0;
};

}  // namespace cobbleden::bench

#endif  // COBBLEDEN_BENCH_BENCH_PANEL_H_
