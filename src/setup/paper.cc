/*
 * Asks the PaperMC service which versions and builds exist and downloads a chosen jar.
 * PaperService does the requests, while the free functions pick versions and builds out of decoded
 * JSON and so work without a network. A lookup goes from FetchJson to StableVersionsFromProject or
 * NewestStableBuild, which search the answer with WalkJson at whatever depth the values lie. The
 * service object holds only its settings, so its calls do not depend on an earlier one.
 */
#include "setup/paper.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>

#include "base/file_util.h"
#include "base/strings.h"
#include "http/client.h"
#include "http/download.h"

namespace cobbleden {

namespace {

// API answers are small and get 20 seconds; a jar download gets 10 minutes.
constexpr std::chrono::milliseconds kApiTimeout{20000};
constexpr std::chrono::milliseconds kDownloadTimeout{10 * 60 * 1000};
// 8 shifted left by 20 bits is 8 MiB, or 8388608 bytes.
constexpr uint64_t kMaxApiBody = 8ull << 20;

// Visits every value below root, parents before children, arrays in element
// order and objects in member order. Iterative, so that deeply nested
// answers cannot exhaust the stack.
template <typename Fn>
void WalkJson(const Json& root, Fn&& visit) {
  std::vector<const Json*> stack{&root};
  while (!stack.empty()) {
    const Json* v = stack.back();
    stack.pop_back();
    visit(*v);
    if (v->is_array() || v->is_object()) {
      std::vector<const Json*> children;
      children.reserve(v->size());
      for (const Json& child : *v) children.push_back(&child);
      // Pushed in reverse because the stack hands out its last entry first. For [a, [b, c], d] the
      // stack then holds d, [b, c], a, and the visits run a, [b, c], b, c, d.
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
  }
}

// A build number: a JSON number (fraction dropped) or decimal text (0 when
// it is not one).
bool ReadBuildNumber(const Json& v, int64_t* out) {
  // The integer test is also true for unsigned numbers, so those are excluded here and get their
  // own branch, where values above the int64 maximum are capped.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    *out = v.get<int64_t>();
  } else if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    *out = u > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                              : int64_t(u);
  } else if (v.is_number_float()) {
    double d = v.get<double>();
    // Only NaN differs from itself; clamp would let it through, and converting it to an integer is
    // undefined.
    if (!(d == d)) d = 0;
    // The upper bound is 9.2e18 because the int64 maximum, turned into a double, rounds up to
    // 2^63, which no longer fits the conversion below.
    d = std::clamp(d, double(std::numeric_limits<int64_t>::min()), 9.2e18);
    *out = int64_t(d);
  } else if (v.is_string()) {
    *out = ParseInt(v.get<std::string>()).value_or(0);
  } else {
    // Other types leave *out untouched, so the caller keeps the number it had.
    return false;
  }
  return true;
}

// The chosen download of one build: "server:default" when it has a URL,
// else the first download whose URL ends in ".jar".
const Json* ChooseDownload(const Json& build) {
  auto downloads = build.find("downloads");
  if (downloads == build.end() || !downloads->is_object()) return nullptr;
  auto preferred = downloads->find("server:default");
  if (preferred != downloads->end() && preferred->is_object()) {
    auto url = preferred->find("url");
    if (url != preferred->end() && url->is_string()) return &*preferred;
  }
  // Reached when the preferred entry is missing or has no text URL. A non-null result always has a
  // string "url", which NewestStableBuild relies on when it reads the field unchecked.
  for (const Json& d : *downloads) {
    if (!d.is_object()) continue;
    auto url = d.find("url");
    if (url != d.end() && url->is_string() && EndsWith(ToLower(url->get<std::string>()), ".jar")) {
      return &d;
    }
  }
  return nullptr;
}

std::string PublishedSha256(const Json& download) {
  auto checksums = download.find("checksums");
  if (checksums == download.end() || !checksums->is_object()) return "";
  auto sha = checksums->find("sha256");
  if (sha == checksums->end() || !sha->is_string()) return "";
  return Trim(sha->get<std::string>());
}

// Follows redirects, but never from HTTPS down to plain HTTP.
std::function<Status(const std::string&)> NoDowngradeRedirects(const std::string& start) {
  bool secure = StartsWith(ToLower(start), "https:");
  // Captures the flag by value, as the returned function outlives `start`. It reflects the first
  // URL, so a chain that began on HTTPS stays bound to it at each hop.
  return [secure](const std::string& next) -> Status {
    Result<http::UrlParts> parts = http::ParseUrl(next);
    if (!parts.ok()) return UpstreamError(parts.status().message());
    if (secure && parts->scheme != "https") {
      return UpstreamError("refusing to follow a redirect from HTTPS to " + next);
    }
    return Status::Ok();
  };
}

}  // namespace

bool IsStableMinecraftVersion(std::string_view version) {
  std::string v = ToLower(Trim(version));
  // The leading digit weeds out words and the list below weeds out previews: "1.21.4" passes,
  // "1.21-rc1" and "latest" do not.
  if (v.empty() || v[0] < '0' || v[0] > '9') return false;
  for (const char* word : {"-rc", "-pre", "snapshot", "alpha", "beta"}) {
    if (Contains(v, word)) return false;
  }
  return true;
}

std::vector<int64_t> VersionTokens(std::string_view version) {
  std::vector<int64_t> out;
  size_t i = 0;
  while (i < version.size()) {
    if (version[i] < '0' || version[i] > '9') {
      i++;
      continue;
    }
    int64_t n = 0;
    for (; i < version.size() && version[i] >= '0' && version[i] <= '9'; i++) {
      int digit = version[i] - '0';
      // Tests before multiplying, since signed overflow is undefined: a run of digits too long for
      // int64 stays at the maximum.
      n = n > (std::numeric_limits<int64_t>::max() - digit) / 10 ? std::numeric_limits<int64_t>::max()
                                                                 : n * 10 + digit;
    }
    out.push_back(n);
  }
  return out;
}

// Compares number by number, with missing ones as 0, so 1.21.10 is newer than 1.21.9 although it
// sorts lower as text.
bool NewerVersion(std::string_view a, std::string_view b) {
  std::vector<int64_t> ta = VersionTokens(a), tb = VersionTokens(b);
  for (size_t i = 0; i < std::max(ta.size(), tb.size()); i++) {
    int64_t x = i < ta.size() ? ta[i] : 0;
    int64_t y = i < tb.size() ? tb[i] : 0;
    if (x != y) return x > y;
  }
  // Equal numbers fall back to text, which keeps the order definite: "1.21.0" counts as newer than
  // "1.21", and equal strings give false, as a sort comparison must.
  return a > b;
}

Result<std::vector<std::string>> StableVersionsFromProject(const Json& project) {
  if (!project.is_object()) return UpstreamError("PaperMC response was not an object");
  auto versions = project.find("versions");
  if (versions == project.end()) return UpstreamError("PaperMC response did not contain versions");
  std::vector<std::string> kept;
  // Walks the whole value, so it does not matter whether the versions come as a flat list or
  // grouped in an object. Repeats are dropped by their trimmed text.
  WalkJson(*versions, [&](const Json& v) {
    if (!v.is_string()) return;
    std::string s = Trim(v.get<std::string>());
    if (IsStableMinecraftVersion(s) && std::find(kept.begin(), kept.end(), s) == kept.end()) {
      kept.push_back(std::move(s));
    }
  });
  std::stable_sort(kept.begin(), kept.end(),
                   [](const std::string& a, const std::string& b) { return NewerVersion(a, b); });
  if (kept.empty()) return UpstreamError("PaperMC response did not contain usable stable versions");
  return kept;
}

Result<PaperBuild> NewestStableBuild(const Json& builds, const std::string& version) {
  std::vector<PaperBuild> found;
  // Any object with a stable channel and a usable download counts as a build; objects lacking
  // either are passed over without an error.
  WalkJson(builds, [&](const Json& v) {
    if (!v.is_object()) return;
    auto channel = v.find("channel");
    if (channel == v.end() || !channel->is_string() ||
        !EqualsIgnoreCase(channel->get<std::string>(), "STABLE")) {
      return;
    }
    const Json* download = ChooseDownload(v);
    if (!download) return;
    PaperBuild b;
    b.version = version;
    b.url = (*download)["url"].get<std::string>();
    b.sha256 = PublishedSha256(*download);
    // "id" is read last and wins over "build" when both can be read: build 5 with id 130 ranks as
    // 130. With neither, the number keeps its default.
    for (const char* key : {"build", "id"}) {
      auto n = v.find(key);
      if (n != v.end()) ReadBuildNumber(*n, &b.build);
    }
    found.push_back(std::move(b));
  });
  if (found.empty()) return UpstreamError("no stable Paper build found for " + version);
  std::stable_sort(found.begin(), found.end(),
                   [](const PaperBuild& a, const PaperBuild& b) { return a.build > b.build; });
  return found.front();
}

PaperService::PaperService(ServiceSettings settings) : settings_(std::move(settings)) {}

Result<Json> PaperService::FetchJson(const std::string& path) const {
  http::ClientRequest req;
  req.url = settings_.paper_api + path;
  req.headers = {{"User-Agent", settings_.UserAgent()}, {"Accept", "application/json"}};
  req.timeout = kApiTimeout;
  req.max_body = kMaxApiBody;
  req.ca_file = settings_.ca_file;
  req.allow_redirect = NoDowngradeRedirects(req.url);
  ASSIGN_OR_RETURN(http::ClientResponse res, http::Fetch(req));
  if (res.status < 200 || res.status > 299) {
    return UpstreamError(StrFormat("PaperMC returned HTTP %d", res.status));
  }
  // A body cut at the limit fails to decode like any other broken answer.
  Result<Json> decoded = ParseJson(res.body);
  // Gives a broken body the same code as a bad HTTP status, so callers see both as a failure of
  // the service.
  if (!decoded.ok()) return decoded.status().WithCode(Code::kUpstream);
  return decoded;
}

Result<std::vector<std::string>> PaperService::Versions() const {
  ASSIGN_OR_RETURN(Json project, FetchJson("/v3/projects/paper"));
  return StableVersionsFromProject(project);
}

Result<PaperBuild> PaperService::LatestStableForVersion(const std::string& version) const {
  // The version may be text the owner typed, so it is escaped before it becomes part of the path.
  ASSIGN_OR_RETURN(Json builds,
                   FetchJson("/v3/projects/paper/versions/" + http::UrlEscape(version, false) + "/builds"));
  return NewestStableBuild(builds, version);
}

Result<PaperBuild> PaperService::LatestStablePaper(const std::string& requested) const {
  std::string version = Trim(requested);
  if (!version.empty() && requested != "latest") return LatestStableForVersion(version);
  ASSIGN_OR_RETURN(std::vector<std::string> versions, Versions());
  Status last;
  // A new version may have no stable build yet, so older ones are tried, at most 8 to bound the
  // requests. Any failure moves on to the next version, not just a missing build.
  for (size_t i = 0; i < versions.size() && i < 8; i++) {
    Result<PaperBuild> build = LatestStableForVersion(versions[i]);
    if (build.ok()) return build;
    last = build.status();
  }
  // Versions gives at least one entry on success, so the loop has run and this holds the failure
  // of the last version tried.
  return last;
}

Status PaperService::DownloadFile(const std::string& url, const std::string& dest,
                                  std::string_view expected_sha256, Progress* progress) const {
  http::ClientRequest req;
  req.url = url;
  // An empty value drops the transport's default Accept header.
  req.headers = {{"User-Agent", settings_.UserAgent()}, {"Accept", ""}};
  req.timeout = kDownloadTimeout;
  req.ca_file = settings_.ca_file;
  req.allow_redirect = NoDowngradeRedirects(url);

  http::VerifiedDownload download;
  download.request = std::move(req);
  download.destination = dest;
  // IsUnfinishedNewServer knows this suffix; change both together, or a creation cut off during
  // the download can no longer be finished.
  download.temp_suffix = ".panel-download";
  download.what = "download";
  download.progress = progress;
  if (!expected_sha256.empty()) {
    download.expected = http::ExpectedDigest{DigestAlgorithm::kSha256, std::string(expected_sha256),
                                             "downloaded Paper jar failed its SHA-256 integrity check"};
  }
  return http::DownloadVerified(download);
}

}  // namespace cobbleden
