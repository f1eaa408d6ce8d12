// A stand-in for the companion plugin on 127.0.0.1: plain HTTP, the token
// header check, "/status" with a snapshot the test sets, and "/action" with
// the plugin's answers (ok, "World not loaded", "Player offline",
// "Unsupported action", "Missing target or action", and 503 while busy).
// It can also answer late or answer with more than a cap allows. It records
// every request it receives.
#ifndef COBBLEDEN_TESTS_SUPPORT_FAKE_COMPANION_H_
#define COBBLEDEN_TESTS_SUPPORT_FAKE_COMPANION_H_

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace cobbleden::testing {

struct CompanionRequest {
  std::string method;
  std::string path;
  std::string raw_query;
  std::string token;  // the X-Panel-Token header, "" when absent
  std::map<std::string, std::string> params;  // decoded as the plugin does
};

class FakeCompanion {
 public:
  explicit FakeCompanion(std::string token);
  ~FakeCompanion();
  FakeCompanion(const FakeCompanion&) = delete;
  FakeCompanion& operator=(const FakeCompanion&) = delete;

  int port() const { return port_; }

  // The "/status" body; {"ready":false} until set.
  void SetSnapshot(std::string json);
  void AddWorld(std::string name);
  void AddPlayer(std::string uuid);
  // "/action" answers 503 {"error":"Server busy or stopping"}.
  void SetBusy(bool busy);
  // Every answer waits this long before it is sent.
  void SetDelay(std::chrono::milliseconds delay);

  std::vector<CompanionRequest> requests() const;

 private:
  void Answer(int status, const std::string& body, httplib::Response& res);

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  const std::string token_;

  mutable std::mutex mu_;
  // Guarded by mu_.
  std::string snapshot_ = "{\"ready\":false}";
  std::set<std::string> worlds_;
  std::set<std::string> players_;
  bool busy_ = false;
  std::chrono::milliseconds delay_{0};
  std::vector<CompanionRequest> requests_;
};

}  // namespace cobbleden::testing

#endif  // COBBLEDEN_TESTS_SUPPORT_FAKE_COMPANION_H_
