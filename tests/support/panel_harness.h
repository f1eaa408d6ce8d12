// The panel in-process for integration tests: a temporary data directory,
// an App listening on a free loopback port, and small HTTP helpers that talk
// to it over real sockets.
#ifndef COBBLEDEN_TESTS_SUPPORT_PANEL_HARNESS_H_
#define COBBLEDEN_TESTS_SUPPORT_PANEL_HARNESS_H_

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json_reader.h"
#include "config/config.h"
#include "config/settings.h"
#include "panel/app.h"

namespace cobbleden::testing {

// A fresh folder under $TMPDIR, removed with everything in it on
// destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path()/rel
  std::string Sub(const std::string& rel) const;

 private:
  std::string path_;
};

// Writes a file, creating its folders (test helper; asserts on failure).
void WriteTestFile(const std::string& path, const std::string& content);
std::string ReadTestFile(const std::string& path);
// Every entry below dir with its content, folders as "name/" and links as
// "<link>": two snapshots are equal when nothing in the folder changed.
std::map<std::string, std::string> FolderSnapshot(const std::string& dir);

struct HttpResult {
  int status = 0;  // 0: the request failed at the transport
  std::string body;
  std::multimap<std::string, std::string> headers;  // names in lower case

  std::string Header(const std::string& lower_name) const;
  Json json() const;  // the body parsed (null when it is not JSON)
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// Plain HTTP to 127.0.0.1:port.
HttpResult HttpRequest(int port, const std::string& method, const std::string& target,
                       const std::string& body = {}, const Headers& headers = {},
                       const std::string& content_type = "application/json");
// Sends raw bytes on a fresh connection and returns everything read until
// the server closes (or `timeout_ms` passes).
std::string RawExchange(int port, const std::string& bytes, int timeout_ms = 5000);

// Settings with every outside address pointing at a closed loopback port, so
// nothing a test forgets to override leaves the machine.
ServiceSettings LoopbackOnlySettings();

struct HarnessOptions {
  // Changes the configuration before the panel starts (written to
  // config.json, as an owner would have it).
  std::function<void(Config&)> config;
  ServiceSettings settings = LoopbackOnlySettings();
  // Changes the application's options last (clocks, loop periods).
  std::function<void(AppOptions&)> app;
};

// Options whose configuration names the harness's scratch folder "server"
// as the server folder (written to config.json before the panel starts).
HarnessOptions WithServerFolder();

class PanelHarness {
 public:
  explicit PanelHarness(HarnessOptions options = {});
  ~PanelHarness();
  PanelHarness(const PanelHarness&) = delete;
  PanelHarness& operator=(const PanelHarness&) = delete;

  App& app() { return *app_; }
  int port() const { return port_; }
  const std::string& data_dir() const { return data_.path(); }
  // A scratch folder owned by the harness (server folders and such).
  const TempDir& scratch() const { return scratch_; }
  // What the panel printed on its standard output.
  std::string output() const { return out_.str(); }

  HttpResult Get(const std::string& target, const Headers& headers = {}) {
    return HttpRequest(port_, "GET", target, {}, headers);
  }
  HttpResult Post(const std::string& target, const std::string& body = {},
                  const Headers& headers = {}) {
    return HttpRequest(port_, "POST", target, body, headers);
  }

 private:
  TempDir data_;
  TempDir scratch_;
  std::ostringstream out_;
  std::unique_ptr<App> app_;
  std::thread run_;
  int port_ = 0;
};

}  // namespace cobbleden::testing

#endif  // COBBLEDEN_TESTS_SUPPORT_PANEL_HARNESS_H_
