// A stand-in for the PaperMC download service (v3 API) over HTTPS: the
// project answer, builds answers per version and jar downloads of any size,
// generated as they are sent (a 50 MB jar costs no memory here). Every
// answer can be replaced per test; by default each version has one stable
// build whose jar and SHA-256 the stand-in serves.
#ifndef COBBLEDEN_TESTS_SUPPORT_FAKE_PAPERMC_H_
#define COBBLEDEN_TESTS_SUPPORT_FAKE_PAPERMC_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/tls_stand_in.h"

namespace cobbleden::testing {

class FakePaperMC {
 public:
  // Starts serving at once.
  explicit FakePaperMC(const TestCA& ca);

  // "https://localhost:<port>" (the panel's paper_api setting).
  std::string BaseUrl() const { return server_.BaseUrl(); }
  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  // Requests whose path begins with prefix.
  std::vector<RecordedRequest> RequestsTo(const std::string& prefix) const;

  // The project answer listing these versions (grouped like the service
  // does), or any status and body.
  void SetVersions(const std::vector<std::string>& versions);
  void SetProject(int status, std::string body);

  // A builds answer for one version. Versions without one answer with a
  // single stable build of DefaultJarSize bytes.
  void SetBuilds(const std::string& version, int status, std::string body);

  struct JarOptions {
    uint64_t size = 4096;
    bool break_halfway = false;  // announce the full length, send half, drop
    int status = 200;
    uint64_t bytes_per_second = 0;  // 0: as fast as the connection goes
  };
  // Serves a jar at /downloads/<name>; gives its URL.
  std::string AddJar(const std::string& name, JarOptions options);
  // The bytes of a served jar (deterministic in name and size).
  static std::string JarBytes(const std::string& name, uint64_t size);
  static std::string Sha256Hex(const std::string& name, uint64_t size);

  // A builds answer: one older stable build without downloads, one newer
  // build in another channel, and build `build` with the given jar URL and
  // checksum ("" leaves the checksum out).
  static std::string BuildsBody(int build, const std::string& jar_url, const std::string& sha256);

  // The size and speed of the jar that versions without a builds answer
  // serve (tests that watch a download need it big and slow). Also settable
  // over HTTPS: POST kDefaultJarSetter with the body "<size> <bytes per
  // second>".
  void SetDefaultJar(uint64_t size, uint64_t bytes_per_second);
  static constexpr char kDefaultJarSetter[] = "/test/default-jar";

  static constexpr uint64_t kDefaultJarSize = 4096;

 private:
  struct Answer {
    int status = 200;
    std::string body;
  };

  HttpsStandIn server_;
  mutable std::mutex mu_;
  // Guarded by mu_.
  Answer project_;
  std::map<std::string, Answer> builds_;
  std::map<std::string, JarOptions> jars_;
  JarOptions default_jar_;
};

}  // namespace cobbleden::testing

#endif  // COBBLEDEN_TESTS_SUPPORT_FAKE_PAPERMC_H_
