/*
 * Runs an HTTP server on its own thread and answers from state that tests change while it runs.
 * The constructor installs one handler for GET, POST and PUT, binds a free port and returns once
 * the server is running. Each handled request is decoded, recorded and optionally delayed, then
 * checked for its token and matched against the known worlds and players. The handler, the setters
 * and requests() share that state under mu_, and the destructor stops the server before joining
 * the thread.
 */
#include "support/fake_companion.h"

#include <gtest/gtest.h>

#include "base/strings.h"

namespace cobbleden::testing {

namespace {

// The plugin's own form decoding: pairs split at "&", name and value at
// the first "=", both percent-decoded with "+" as a space; later names win.
std::map<std::string, std::string> DecodeQuery(const std::string& raw) {
  std::map<std::string, std::string> out;
  if (raw.empty()) return out;
  for (const std::string& piece : Split(raw, "&")) {
    // Without "=", the whole piece is the name and the value is empty. "a=b=c" gives a the value
    // "b=c".
    size_t eq = piece.find('=');
    std::string name = piece.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : piece.substr(eq + 1);
    out[httplib::detail::decode_url(name, true)] = httplib::detail::decode_url(value, true);
  }
  return out;
}

// Adds no escaping, so s must contain no quote or backslash; the fixed failure texts below meet
// that.
std::string Quote(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

FakeCompanion::FakeCompanion(std::string token) : token_(std::move(token)) {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    CompanionRequest r;
    r.method = req.method;
    r.path = req.path;
    size_t q = req.target.find('?');
    r.raw_query = q == std::string::npos ? "" : req.target.substr(q + 1);
    r.token = req.get_header_value("X-Panel-Token");
    r.params = DecodeQuery(r.raw_query);
    std::chrono::milliseconds delay;
    {
      // Recording comes before the token check, so refused requests are listed too. The delay is
      // copied out so that the sleep holds no lock.
      std::lock_guard lock(mu_);
      requests_.push_back(r);
      delay = delay_;
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);

    // Presence is tested separately because a missing header reads as "", which would match an
    // empty token_.
    if (!req.has_header("X-Panel-Token") || r.token != token_) {
      return Answer(401, "{\"error\":\"Unauthorized\"}", res);
    }
    std::lock_guard lock(mu_);
    if (r.path == "/status") {
      if (r.method != "GET") return Answer(405, "{}", res);
      return Answer(200, snapshot_, res);
    }
    if (r.path != "/action") return Answer(404, "{}", res);
    if (r.method != "POST") return Answer(405, "{}", res);
    // Counts undecoded bytes: 2048 pass, 2049 get 400, even while busy.
    if (r.raw_query.size() > 2048) return Answer(400, "{}", res);
    if (busy_) return Answer(503, "{\"error\":\"Server busy or stopping\"}", res);
    auto action = r.params.find("action");
    auto target = r.params.find("target");
    std::string failure;
    if (action == r.params.end() || target == r.params.end()) {
      failure = "Missing target or action";
    } else if (StartsWith(action->second, "world-")) {
      // The target is checked before the action, so an unknown action for an absent player reports
      // "Player offline".
      if (!worlds_.count(target->second)) {
        failure = "World not loaded";
      } else if (action->second != "world-day" && action->second != "world-night" &&
                 action->second != "world-clear") {
        failure = "Unsupported action";
      }
    } else if (!players_.count(target->second)) {
      failure = "Player offline";
    } else if (action->second != "heal" && action->second != "kick") {
      failure = "Unsupported action";
    }
    if (!failure.empty()) return Answer(400, "{\"error\":" + Quote(failure) + "}", res);
    Answer(200, "{\"ok\":true}", res);
  };
  // Matching every path lets the handler choose 404 or 405 itself; PUT is registered so that it
  // reaches those checks.
  server_.Get(".*", handle);
  server_.Post(".*", handle);
  server_.Put(".*", handle);
  port_ = server_.bind_to_any_port("127.0.0.1");
  EXPECT_GT(port_, 0);
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeCompanion::~FakeCompanion() {
  // Makes listen_after_bind() return; otherwise the join would never end.
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void FakeCompanion::Answer(int status, const std::string& body, httplib::Response& res) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, "application/json; charset=utf-8");
}

void FakeCompanion::SetSnapshot(std::string json) {
  std::lock_guard lock(mu_);
  snapshot_ = std::move(json);
}
void FakeCompanion::AddWorld(std::string name) {
  std::lock_guard lock(mu_);
  worlds_.insert(std::move(name));
}
void FakeCompanion::AddPlayer(std::string uuid) {
  std::lock_guard lock(mu_);
  players_.insert(std::move(uuid));
}
void FakeCompanion::SetBusy(bool busy) {
  std::lock_guard lock(mu_);
  busy_ = busy;
}
void FakeCompanion::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mu_);
  delay_ = delay;
}

std::vector<CompanionRequest> FakeCompanion::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

}  // namespace cobbleden::testing
