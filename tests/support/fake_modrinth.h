// A stand-in for the Modrinth API (v2) and its download host, over HTTPS
// with the test authority, on loopback. It serves search, project
// versions, version-by-hash and downloads from projects a test registers,
// and can misbehave on request: a wrong listed hash, an oversized body, a
// redirect to another host or to plain HTTP, an answer that is not JSON or
// is too large.
//
// The API lives under /v2 and downloads under /download, both on
// "localhost"; the accepted download domain is "localhost", so
// "127.0.0.1" serves as another host.
#ifndef COBBLEDEN_TESTS_SUPPORT_FAKE_MODRINTH_H_
#define COBBLEDEN_TESTS_SUPPORT_FAKE_MODRINTH_H_

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json_reader.h"
#include "config/settings.h"
#include "support/tls_stand_in.h"

namespace cobbleden::testing {

struct FakeFile {
  std::string filename;
  std::string content;
  bool primary = true;
  std::optional<std::string> file_type = std::nullopt;
  enum class Serve { kNormal, kWrongHash, kNoHash, kOversized, kRedirectOtherHost, kRedirectPlainHttp };
  Serve serve = Serve::kNormal;
};

// One dependency record of a version; the project and version IDs may be
// null (nullopt).
struct FakeDependency {
  std::optional<std::string> project_id;
  std::optional<std::string> version_id = std::nullopt;
  std::string dependency_type = "required";  // "required", "optional", "incompatible", ...
};

struct FakeVersion {
  std::string id;
  std::string version_number;
  std::string version_type = "release";
  std::string date_published = "2024-05-01T10:00:00Z";
  std::vector<FakeFile> files;
  int required_dependencies = 0;
  std::vector<std::string> game_versions = {"1.21.1"};
  std::vector<FakeDependency> dependencies = {};  // listed after the generated ones
};

class FakeModrinth {
 public:
  explicit FakeModrinth(const TestCA& ca);

  void AddProject(const std::string& id, std::vector<FakeVersion> versions);
  // Search answers carry these hits (raw Modrinth hit objects) and count.
  void SetSearchHits(Json hits, int total_hits);
  // Thirty Paper plugins for one Minecraft version (their hits, and one
  // release each with a JAR served here; "Backpacks" has a required
  // dependency). Searches then match titles and page through the matches
  // as the service does.
  void ServeSampleCatalog(const std::string& game_version);
  static constexpr int kSampleCatalogSize = 30;
  // The first sample project ("Lantern", prj00000) also has an older
  // release; a JAR with this name and content is that release, so an
  // update check adopts it and finds 1.0.0.
  static constexpr const char* kSampleOldVersionId = "ver00000old";
  static constexpr const char* kSampleOldJar = "lantern-0.9.0.jar";
  static constexpr const char* kSampleOldJarContent = "lantern 0.9.0, a plugin jar stand-in";
  // Every API answer becomes this status and body from now on.
  void SetRawApiAnswer(int status, std::string body);

  // Downloads are counted from this call on; the Nth (from 1) answers 500.
  // 0 turns the failure off.
  void FailNthDownload(int n);
  // Every API answer waits this long first (to see requests overlap).
  void SetApiDelay(std::chrono::milliseconds delay);
  // The most API requests that were in progress at once.
  int MaxConcurrentApiRequests() const;

  // Settings that point the panel here (and nowhere else).
  ServiceSettings Settings() const;
  std::string ApiBase() const;

  // Paths and full targets the stand-ins received.
  std::vector<RecordedRequest> requests() const;

 private:
  Json VersionJson(const std::string& project, const FakeVersion& v) const;
  std::string DownloadUrl(const FakeVersion& v, const FakeFile& f) const;

  const TestCA& ca_;
  HttpsStandIn site_;
  mutable std::mutex mu_;
  std::map<std::string, std::vector<FakeVersion>> projects_;  // guarded by mu_
  Json hits_ = Json::array();                                 // guarded by mu_
  int total_hits_ = 0;                                        // guarded by mu_
  bool searchable_ = false;                                   // guarded by mu_
  std::optional<std::pair<int, std::string>> raw_;            // guarded by mu_
  int fail_download_ = 0;                                     // guarded by mu_
  int downloads_ = 0;                                         // guarded by mu_
  std::chrono::milliseconds api_delay_{0};                    // guarded by mu_
  int api_in_flight_ = 0;                                     // guarded by mu_
  int api_max_in_flight_ = 0;                                 // guarded by mu_
};

std::string Sha512Hex(const std::string& data);
std::string Sha1Hex(const std::string& data);

}  // namespace cobbleden::testing

#endif  // COBBLEDEN_TESTS_SUPPORT_FAKE_MODRINTH_H_
