/*
 * Runs a panel inside the test process and offers file and HTTP helpers to examine it.
 * PanelHarness writes config.json if asked, creates the App, runs it on a thread and reads the
 * port from its URL once it serves; the destructor shuts it down before the temporary folders go.
 * The HTTP helpers open a new connection per call and report transport trouble through empty
 * results, while setup problems become gtest failures.
 */
#include "support/panel_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>
#include <httplib.h>

#include "api/routes.h"
#include "base/dir_list.h"
#include "base/file_util.h"
#include "base/strings.h"
#include "panel/listen.h"

namespace cobbleden::testing {

TempDir::TempDir() {
  Result<std::string> dir = MakeTempDir("cobbleden-test-");
  // EXPECT rather than ASSERT, since ASSERT returns from the function and can't be used in a
  // constructor.
  EXPECT_TRUE(dir.ok()) << dir.status().message();
  path_ = dir.value_or("/tmp/cobbleden-test-fallback");
}

TempDir::~TempDir() { RemoveAll(path_).IgnoreError(); }

std::string TempDir::Sub(const std::string& rel) const { return JoinPath(path_, rel); }

void WriteTestFile(const std::string& path, const std::string& content) {
  ASSERT_TRUE(MakeDirs(DirName(path)).ok());
  ASSERT_TRUE(WriteFileDurably(path, content, 0644).ok()) << path;
}

std::string ReadTestFile(const std::string& path) {
  Result<std::string> data = ReadFile(path);
  // Any read failure gives this marker, so a comparison in a test fails with readable text.
  return data.value_or("<missing>");
}

namespace {

// Recurses with rel as the path below dir, empty at the top so that keys have no leading slash:
// rel "world" and entry "level.dat" give "world/level.dat".
void AddSnapshot(const std::string& dir, const std::string& rel, std::map<std::string, std::string>* out) {
  auto entries = ListDir(rel.empty() ? dir : dir + "/" + rel);
  // A folder that can't be listed adds nothing, so a snapshot of a missing dir is an empty map.
  if (!entries.ok()) return;
  for (const DirEntry& e : *entries) {
    const std::string r = rel.empty() ? e.name : rel + "/" + e.name;
    // Folders get a key of their own, which makes an empty folder appear in the snapshot.
    if (e.is_dir) {
      (*out)[r + "/"] = "";
      AddSnapshot(dir, r, out);
    } else if (e.is_symlink) {
      (*out)[r] = "<link>";
    } else {
      (*out)[r] = ReadTestFile(dir + "/" + r);
    }
  }
}

}  // namespace

std::map<std::string, std::string> FolderSnapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  AddSnapshot(dir, "", &out);
  return out;
}

std::string HttpResult::Header(const std::string& lower_name) const {
  // Names are stored in lower case, so a lookup for "Content-Type" finds nothing.
  auto it = headers.find(lower_name);
  return it == headers.end() ? "" : it->second;
}

Json HttpResult::json() const {
  Result<Json> v = ParseJson(body);
  return v.ok() ? *v : Json();
}

HttpResult HttpRequest(int port, const std::string& method, const std::string& target,
                       const std::string& body, const Headers& headers,
                       const std::string& content_type) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(120, 0);
  client.set_write_timeout(60, 0);
  httplib::Headers h;
  for (const auto& [k, v] : headers) h.emplace(k, v);
  // GET and HEAD ignore the body and content type. A method not named here is sent as OPTIONS.
  auto send = [&]() -> httplib::Result {
    if (method == "GET") return client.Get(target, h);
    if (method == "HEAD") return client.Head(target, h);
    if (method == "POST") return client.Post(target, h, body, content_type);
    if (method == "PUT") return client.Put(target, h, body, content_type);
    if (method == "DELETE") return client.Delete(target, h, body, content_type);
    if (method == "PATCH") return client.Patch(target, h, body, content_type);
    return client.Options(target, h);
  };
  httplib::Result r = send();
  HttpResult out;
  if (!r) return out;
  out.status = r->status;
  out.body = r->body;
  // Lower case is what Header relies on; the multimap keeps repeated headers such as Set-Cookie.
  for (const auto& [k, v] : r->headers) out.headers.emplace(ToLower(k), v);
  return out;
}

std::string RawExchange(int port, const std::string& bytes, int timeout_ms) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return "";
  }
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE that would kill the test process. Reading still follows, to
    // pick up an answer sent before the close.
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  std::string out;
  // The time starts after sending. If the server keeps the connection open, the call lasts the
  // full timeout even when the answer came early.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[65536];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  close(fd);
  return out;
}

ServiceSettings LoopbackOnlySettings() {
  ServiceSettings s;
  s.paper_api = "https://127.0.0.1:9";
  s.modrinth_api = "https://127.0.0.1:9";
  s.modrinth_download_domain = "localhost";
  s.ip_lookup_url = "https://127.0.0.1:9/";
  s.ssdp_target = "127.0.0.1:9";
  s.contact_url = "https://example.invalid/cobbleden";
  return s;
}

HarnessOptions WithServerFolder() {
  HarnessOptions o;
  // An empty function still counts as set, so the constructor writes config.json; leaving it unset
  // would skip that step.
  o.config = [](Config&) {};  // the constructor sets the server folder itself
  return o;
}

PanelHarness::PanelHarness(HarnessOptions options) {
  if (options.config) {
    Config c = DefaultConfig();
    // Set before the callback, which may change it. This only names the folder and doesn't create
    // it.
    c.server_dir = scratch_.Sub("server");
    options.config(c);
    std::string data = ToJson(c, 2) + "\n";
    WriteTestFile(JoinPath(data_.path(), "config.json"), data);
  }
  AppOptions app_options;
  app_options.data_dir_override = data_.path();
  app_options.settings = options.settings;
  // The App writes to out_ through this pointer, so out_ must outlive it.
  app_options.out = &out_;
  app_options.test_listen_port = 0;
  app_options.install_routes = api::InstallRoutes;
  // Runs after the defaults above so that a test can replace them.
  if (options.app) options.app(app_options);
  Result<std::unique_ptr<App>> app = App::New(std::move(app_options));
  if (!app.ok()) {
    ADD_FAILURE() << "App::New: " << app.status().message();
    // Leaves app_ null and port_ zero; app() must not be used after this failure.
    return;
  }
  app_ = std::move(app).value();
  // Run occupies this thread until the destructor calls Shutdown.
  run_ = std::thread([this] {
    Status s = app_->Run(false);
    EXPECT_TRUE(s.ok()) << s.message();
  });
  if (!app_->WaitUntilServing()) {
    ADD_FAILURE() << "the panel did not start serving";
    return;
  }
  std::string url = app_->url();
  port_ = atoi(url.substr(url.rfind(':') + 1).c_str());
}

PanelHarness::~PanelHarness() {
  // The order matters: Shutdown lets Run return, the join waits for that, and only then can the
  // App be destroyed, since the thread uses it. The checks cover a constructor that returned
  // early.
  if (app_) app_->Shutdown();
  if (run_.joinable()) run_.join();
  app_.reset();
}

}  // namespace cobbleden::testing
