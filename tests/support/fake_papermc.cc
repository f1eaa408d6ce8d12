/*
 * Imitates a server-jar download service: a project listing, a build list per version and the jars
 * themselves. A version without a build list set by a test gets a generated one, whose jar is
 * registered on the spot with the default size and rate. Jar bytes are computed from name and
 * position, so the download and the published checksum agree without any stored file. Handlers
 * copy what they need under mu_ and release it before slow work.
 */
#include "support/fake_papermc.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "base/digest.h"
#include "base/json_writer.h"
#include "base/strings.h"

namespace cobbleden::testing {

namespace {

// The jar's bytes from offset on: a pattern seeded by the name.
void FillJar(const std::string& name, uint64_t offset, char* out, size_t n) {
  uint32_t seed = 2166136261u;
  for (char c : name) seed = (seed ^ uint8_t(c)) * 16777619u;
  for (size_t i = 0; i < n; i++) {
    // Each byte depends only on the name and its absolute position, so the pieces in which a jar
    // is produced do not change its content.
    uint64_t at = offset + i;
    out[i] = char((at * 2654435761u + seed + (at >> 13)) >> 7);
  }
}

}  // namespace

FakePaperMC::FakePaperMC(const TestCA& ca) : server_(ca) {
  SetVersions({"1.21.4", "1.20.6"});
  auto& s = server_.server();
  s.Get("/v3/projects/paper", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu_);
    res.status = project_.status;
    res.set_content(project_.body, "application/json");
  });
  s.Get(R"(/v3/projects/paper/versions/([^/]+)/builds)", [this](const httplib::Request& req,
                                                               httplib::Response& res) {
    std::string version = req.matches[1];
    std::unique_lock lock(mu_);
    auto it = builds_.find(version);
    if (it != builds_.end()) {
      res.status = it->second.status;
      res.set_content(it->second.body, "application/json");
      return;
    }
    const JarOptions options = default_jar_;
    // AddJar locks mu_ itself, and hashing a large jar under the lock would hold up other
    // requests.
    lock.unlock();
    std::string jar = "paper-" + version + ".jar";
    std::string url = AddJar(jar, options);
    res.set_content(BuildsBody(42, url, Sha256Hex(jar, options.size)), "application/json");
  });
  s.Post(kDefaultJarSetter, [this](const httplib::Request& req, httplib::Response& res) {
    unsigned long long size = 0, rate = 0;
    // The body is "size rate", such as "1048576 65536". Size 0 is refused, while rate 0 means no
    // throttling.
    if (std::sscanf(req.body.c_str(), "%llu %llu", &size, &rate) != 2 || size == 0) {
      res.status = 400;
      return;
    }
    SetDefaultJar(size, rate);
  });
  s.Get(R"(/downloads/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::string name = req.matches[1];
    JarOptions jar;
    {
      std::lock_guard lock(mu_);
      auto it = jars_.find(name);
      if (it == jars_.end()) {
        res.status = 404;
        return;
      }
      jar = it->second;
    }
    res.status = jar.status;
    if (jar.status != 200) return;
    // The full size is still declared, so a broken 1000-byte jar stops after 500 bytes and the
    // client sees a cut-off body.
    uint64_t stop_at = jar.break_halfway ? jar.size / 2 : jar.size;
    const uint64_t rate = jar.bytes_per_second;
    res.set_content_provider(
        size_t(jar.size), "application/java-archive",
        [name, stop_at, rate](size_t offset, size_t length, httplib::DataSink& sink) {
          if (offset >= stop_at) return false;  // drops the connection mid-body
          char buf[65536];
          // A throttled jar goes in pieces of a tenth of a second each.
          const size_t piece = rate ? std::max<size_t>(1, std::min<size_t>(sizeof buf, rate / 10)) : sizeof buf;
          size_t n = std::min({length, piece, size_t(stop_at - offset)});
          FillJar(name, offset, buf, n);
          if (rate) std::this_thread::sleep_for(std::chrono::microseconds(n * 1000000 / rate));
          return sink.write(buf, n);
        });
  });
  server_.Start();
}

std::vector<RecordedRequest> FakePaperMC::RequestsTo(const std::string& prefix) const {
  std::vector<RecordedRequest> out;
  for (const RecordedRequest& r : server_.requests()) {
    if (StartsWith(r.path, prefix)) out.push_back(r);
  }
  return out;
}

void FakePaperMC::SetVersions(const std::vector<std::string>& versions) {
  JsonWriter w;
  w.BeginObject().Key("project").BeginObject().Field("id", "paper").EndObject();
  w.Key("versions").BeginObject();
  // Grouped by their first two numbers, as the service does.
  std::map<std::string, std::vector<std::string>> groups;
  // "1.21.4" is cut at its second dot and goes under "1.21". With no second dot, find gives npos
  // and the whole version names the group.
  for (const std::string& v : versions) groups[v.substr(0, v.find('.', v.find('.') + 1))].push_back(v);
  for (const auto& [group, list] : groups) w.Field(group, list);
  w.EndObject().EndObject();
  SetProject(200, std::move(w).str());
}

void FakePaperMC::SetProject(int status, std::string body) {
  std::lock_guard lock(mu_);
  project_ = Answer{status, std::move(body)};
}

void FakePaperMC::SetBuilds(const std::string& version, int status, std::string body) {
  std::lock_guard lock(mu_);
  builds_[version] = Answer{status, std::move(body)};
}

void FakePaperMC::SetDefaultJar(uint64_t size, uint64_t bytes_per_second) {
  // Affects jars registered by later build requests; one already registered keeps its options
  // until its generated build list is requested again.
  std::lock_guard lock(mu_);
  default_jar_.size = size;
  default_jar_.bytes_per_second = bytes_per_second;
}

std::string FakePaperMC::AddJar(const std::string& name, JarOptions options) {
  {
    std::lock_guard lock(mu_);
    jars_[name] = options;
  }
  return server_.BaseUrl() + "/downloads/" + name;
}

std::string FakePaperMC::JarBytes(const std::string& name, uint64_t size) {
  std::string out(size_t(size), '\0');
  FillJar(name, 0, out.data(), out.size());
  return out;
}

std::string FakePaperMC::Sha256Hex(const std::string& name, uint64_t size) {
  Digest digest(DigestAlgorithm::kSha256);
  char buf[65536];
  // Hashes in pieces of up to 64 KiB, so a huge jar never has to fit in memory.
  for (uint64_t at = 0; at < size;) {
    size_t n = size_t(std::min<uint64_t>(sizeof buf, size - at));
    FillJar(name, at, buf, n);
    digest.Update(std::string_view(buf, n));
    at += n;
  }
  return digest.HexDigest().value();
}

std::string FakePaperMC::BuildsBody(int build, const std::string& jar_url, const std::string& sha256) {
  JsonWriter w;
  w.BeginArray();
  // For build 42 the list is 43 (ALPHA), 42 (STABLE) and 41 (STABLE, without downloads). Simply
  // taking the first or highest build therefore yields the ".alpha" URL instead of jar_url.
  w.BeginObject().Field("id", build + 1).Field("channel", "ALPHA");
  w.Key("downloads").BeginObject().Key("server:default").BeginObject().Field("url", jar_url + ".alpha");
  w.EndObject().EndObject().EndObject();
  w.BeginObject().Field("id", build).Field("time", "2025-01-01T00:00:00Z").Field("channel", "STABLE");
  w.Key("downloads").BeginObject().Key("server:default").BeginObject();
  w.Field("name", "paper.jar");
  // An empty sha256 leaves out "checksums" entirely, for a build that publishes none.
  if (!sha256.empty()) w.Key("checksums").BeginObject().Field("sha256", sha256).EndObject();
  w.Field("url", jar_url).EndObject().EndObject().EndObject();
  w.BeginObject().Field("id", build - 1).Field("channel", "STABLE").EndObject();
  w.EndArray();
  return std::move(w).str();
}

}  // namespace cobbleden::testing
