// The PaperMC download service (v3 API): which Minecraft versions have
// Paper builds, the newest stable build of a version, and downloading a
// build's server jar safely to disk.
//
// Nothing is cached: every call asks the service again. Every error is
// kUpstream except local file-system failures of a download (kInternal).
#ifndef COBBLEDEN_SETUP_PAPER_H_
#define COBBLEDEN_SETUP_PAPER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.h"
#include "base/progress.h"
#include "base/status.h"
#include "config/settings.h"

namespace cobbleden {

// One stable build found in a builds listing.
struct PaperBuild {
  std::string version;  // the version the listing was requested for
  std::string url;      // download address of the server jar
  int64_t build = 0;
  // The SHA-256 the service publishes for that download (hex), "" when it
  // publishes none.
  std::string sha256;
};

// Release versions only: starts with a digit and is no release candidate,
// pre-release, snapshot, alpha or beta.
bool IsStableMinecraftVersion(std::string_view version);
// The runs of ASCII digits of a version as numbers: "1.21.4" gives 1, 21, 4.
std::vector<int64_t> VersionTokens(std::string_view version);
// True when a is a newer version than b: numbers compared position by
// position (a missing one counts as 0), then plain byte order.
bool NewerVersion(std::string_view a, std::string_view b);

// The stable versions of a decoded project answer, newest first, without
// repeats. Every string anywhere below "versions" counts.
Result<std::vector<std::string>> StableVersionsFromProject(const Json& project);
// The highest-numbered stable build with a jar download in a decoded builds
// answer (any nesting of lists and objects).
Result<PaperBuild> NewestStableBuild(const Json& builds, const std::string& version);

class PaperService {
 public:
  explicit PaperService(ServiceSettings settings);

  // The stable Minecraft versions, newest first.
  Result<std::vector<std::string>> Versions() const;
  // The newest stable build of one version.
  Result<PaperBuild> LatestStableForVersion(const std::string& version) const;
  // The build to install for a requested version text: blank or exactly
  // "latest" means the newest version that has a stable build (of the
  // newest eight); anything else is trimmed and taken as a version.
  Result<PaperBuild> LatestStablePaper(const std::string& requested) const;

  // Streams url to dest through dest + ".panel-download", renaming it over dest
  // only when the whole body arrived (and, when expected_sha256 is given,
  // matches it). A failure leaves neither dest changed nor the temporary
  // file behind. Creates dest's folder (0755) when needed.
  // `progress` (may be null) counts the bytes received.
  Status DownloadFile(const std::string& url, const std::string& dest,
                      std::string_view expected_sha256 = {}, Progress* progress = nullptr) const;

 private:
  Result<Json> FetchJson(const std::string& path) const;

  // Constant after construction.
  const ServiceSettings settings_;
};

}  // namespace cobbleden

#endif  // COBBLEDEN_SETUP_PAPER_H_
