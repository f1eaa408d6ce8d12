/*
 * Imitates a plugin catalogue over HTTPS: the constructor registers the search, version list,
 * version-by-hash and download routes, then starts the server. Tests fill projects_ and hits_, and
 * the API routes turn them into JSON whose file URLs lead back to the download route. Each API
 * route first calls a shared helper that applies the delay and any raw answer, while downloads
 * bypass it. Handlers and setters share their state under mu_, which is not recursive, so code
 * holding it must not call a method that locks it.
 */
#include "support/fake_modrinth.h"

#include "base/digest.h"
#include "base/file_util.h"
#include "base/strings.h"
#include "panel/app.h"

#include <thread>

namespace cobbleden::testing {

namespace {

// 257 MiB, or 269484032 bytes. The body is generated in pieces, so it is never held in memory
// whole.
constexpr uint64_t kOversize = (256ull << 20) + (1 << 20);

}  // namespace

std::string Sha512Hex(const std::string& data) { return HexDigestOf(DigestAlgorithm::kSha512, data).value(); }
std::string Sha1Hex(const std::string& data) { return HexDigestOf(DigestAlgorithm::kSha1, data).value(); }

FakeModrinth::FakeModrinth(const TestCA& ca) : ca_(ca), site_(ca) {
  // Returns true when it has written the whole answer, and the route must then return at once. It
  // locks mu_ itself, so routes call it before taking their own lock.
  auto raw = [this](httplib::Response& res) {
    std::unique_lock lock(mu_);
    if (api_delay_.count() > 0) {
      // Counts the requests that overlap while they wait.
      api_max_in_flight_ = std::max(api_max_in_flight_, ++api_in_flight_);
      const auto delay = api_delay_;
      // Sleeping with the lock held would make requests wait in turn, and the overlap count could
      // never exceed 1.
      lock.unlock();
      std::this_thread::sleep_for(delay);
      lock.lock();
      api_in_flight_--;
    }
    // Read after the wait, so a raw answer set during the delay already applies to this request.
    if (!raw_) return false;
    res.status = raw_->first;
    res.set_content(raw_->second, "application/json");
    return true;
  };
  site_.server().Get("/v2/search", [this, raw](const httplib::Request& req, httplib::Response& res) {
    if (raw(res)) return;
    auto number = [&req](const char* name, long long otherwise) {
      std::string v = req.get_param_value(name);
      return v.empty() ? otherwise : std::stoll(v);
    };
    std::lock_guard lock(mu_);
    // Until the sample catalogue is served, the query is ignored: the hits go out as set, and
    // offset and limit are merely echoed.
    Json answer = {{"hits", hits_}, {"offset", number("offset", 0)}, {"limit", number("limit", 0)},
                   {"total_hits", total_hits_}};
    if (searchable_) {
      const std::string query = ToLower(req.get_param_value("query"));
      Json matches = Json::array();
      for (const Json& hit : hits_) {
        if (Contains(ToLower(hit.value("title", "")), query)) matches.push_back(hit);
      }
      // Pages through the matches, not through all hits. With 30 matches, offset 20 and limit 10
      // give indexes 20 to 29, and offset 30 gives an empty page; total_hits stays 30 in both
      // cases.
      const size_t offset = size_t(number("offset", 0));
      const size_t limit = size_t(number("limit", 10));
      Json page = Json::array();
      for (size_t i = offset; i < matches.size() && i < offset + limit; i++) page.push_back(matches[i]);
      answer["hits"] = page;
      answer["limit"] = limit;
      answer["total_hits"] = matches.size();
    }
    res.set_content(answer.dump(), "application/json");
  });
  site_.server().Get(R"(/v2/project/([^/]+)/version)", [this, raw](const httplib::Request& req, httplib::Response& res) {
    if (raw(res)) return;
    std::lock_guard lock(mu_);
    auto it = projects_.find(req.matches[1]);
    if (it == projects_.end()) {
      res.status = 404;
      res.set_content(R"({"error":"not_found"})", "application/json");
      return;
    }
    Json list = Json::array();
    for (const auto& v : it->second) list.push_back(VersionJson(it->first, v));
    res.set_content(list.dump(), "application/json");
  });
  site_.server().Get(R"(/v2/version_file/([0-9a-f]+))", [this, raw](const httplib::Request& req, httplib::Response& res) {
    if (raw(res)) return;
    std::lock_guard lock(mu_);
    for (const auto& [id, versions] : projects_) {
      for (const auto& v : versions) {
        for (const auto& f : v.files) {
          // Compares with the hash of the real content, so a kWrongHash file is found by its true
          // hash and not by the one listed for it. The first match in project ID order wins.
          if (Sha512Hex(f.content) == req.matches[1].str()) {
            res.set_content(VersionJson(id, v).dump(), "application/json");
            return;
          }
        }
      }
    }
    res.status = 404;
  });
  site_.server().Get(R"(/download/([^/]+)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    // Every request to this route counts, including those that end in a redirect or 404. With
    // fail_download_ at 2, only the second fails; 0 never matches because the count is at least 1
    // here.
    if (++downloads_ == fail_download_) {
      res.status = 500;
      return;
    }
    for (const auto& [id, versions] : projects_) {
      for (const auto& v : versions) {
        if (v.id != req.matches[1].str()) continue;
        for (const auto& f : v.files) {
          // DownloadUrl puts only the last path element in the link, so the same reduction is
          // needed here: "a/b.jar" is requested as "b.jar".
          if (LastElementAnySeparator(f.filename) != req.matches[2].str()) continue;
          std::string same_path = "/download/" + req.matches[1].str() + "/" + req.matches[2].str();
          switch (f.serve) {
            case FakeFile::Serve::kRedirectOtherHost:
              res.set_redirect(site_.BaseUrl(/*ip_host=*/true) + same_path);
              return;
            case FakeFile::Serve::kRedirectPlainHttp:
              res.set_redirect("http://localhost:" + std::to_string(site_.port()) + same_path);
              return;
            case FakeFile::Serve::kOversized:
              // The server calls the provider repeatedly, with the length still to send, until
              // kOversize bytes are out. Each call writes at most 1 MiB from one shared buffer,
              // and the minimum keeps the last piece within the declared size.
              res.set_content_provider(kOversize, "application/java-archive",
                                       [](size_t offset, size_t length, httplib::DataSink& sink) {
                                         static const std::string zeros(1 << 20, '\0');
                                         sink.write(zeros.data(), std::min(length, zeros.size()));
                                         return true;
                                       });
              return;
            // kWrongHash and kNoHash also end here: their bytes are intact, and only the hashes in
            // VersionJson differ.
            default:
              res.set_content(f.content, "application/java-archive");
              return;
          }
        }
      }
    }
    res.status = 404;
  });
  site_.Start();
}

void FakeModrinth::AddProject(const std::string& id, std::vector<FakeVersion> versions) {
  std::lock_guard lock(mu_);
  projects_[id] = std::move(versions);
}

// Leaves searchable_ alone. After ServeSampleCatalog, searches still filter these hits by title
// and report the number of matches instead of total_hits.
void FakeModrinth::SetSearchHits(Json hits, int total_hits) {
  std::lock_guard lock(mu_);
  hits_ = std::move(hits);
  total_hits_ = total_hits;
}

void FakeModrinth::ServeSampleCatalog(const std::string& game_version) {
  static constexpr const char* kTitles[kSampleCatalogSize] = {
      "Lantern",     "Waystones",     "Homesteads",    "Quarry",       "Signpost",     "Beacon Keeper",
      "Trail Maps",  "Greeter",       "Market Stall",  "Sleep Vote",   "Chest Guard",  "Fishing Derby",
      "Tab Polish",  "Pet Tags",      "Rail Rider",    "Harvest Moon", "Sky Lanterns", "Backpacks",
      "Town Crier",  "Fire Watch",    "Storm Shelter", "Compass Plus", "Mob Bells",    "Lodestone Links",
      "Anvil Mender", "Bee Keeper",   "Cart Depot",    "Night Owl",    "Map Wall",     "Welcome Mat"};
  Json hits = Json::array();
  for (int i = 0; i < kSampleCatalogSize; i++) {
    const std::string title = kTitles[i];
    const std::string id = StrFormat("prj%05d", i);
    // "Beacon Keeper" becomes "beacon-keeper", which also names its jar,
    // "beacon-keeper-1.0.0.jar".
    std::string slug = ToLower(title);
    for (char& c : slug) c = c == ' ' ? '-' : c;
    hits.push_back({{"project_id", id},
                    {"slug", slug},
                    {"title", title},
                    // Markup in a description must reach the page as text.
                    {"description", "Adds " + ToLower(title) + " to a friendly server. <script>not markup</script>"},
                    {"author", i % 3 ? "builder" + std::to_string(i) : ""},
                    {"downloads", 1000 + i * 123457},
                    {"categories", {"paper", "bukkit", "utility", "social", "management", "economy", "spigot"}},
                    {"icon_url", ""}});
    FakeVersion release{.id = StrFormat("ver%05d", i),
                        .version_number = "1.0.0",
                        .files = {FakeFile{slug + "-1.0.0.jar", "PK\x03\x04 a plugin jar stand-in"}},
                        .required_dependencies = title == "Backpacks" ? 1 : 0,
                        .game_versions = {game_version}};
    if (i == 0) {
      // The first project also has an older release, for update checks.
      FakeVersion older{.id = kSampleOldVersionId,
                        .version_number = "0.9.0",
                        .date_published = "2024-01-01T10:00:00Z",
                        .files = {FakeFile{kSampleOldJar, kSampleOldJarContent}},
                        .game_versions = {game_version}};
      AddProject(id, {release, older});
    } else {
      AddProject(id, {release});
    }
  }
  // Taken only after the loop, because AddProject locks mu_ itself and would deadlock. Hits, count
  // and title matching then switch on together.
  std::lock_guard lock(mu_);
  hits_ = std::move(hits);
  total_hits_ = kSampleCatalogSize;
  searchable_ = true;
}

void FakeModrinth::FailNthDownload(int n) {
  std::lock_guard lock(mu_);
  fail_download_ = n;
  // Restarting the count makes n relative to this call, whatever was downloaded before.
  downloads_ = 0;
}

void FakeModrinth::SetApiDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mu_);
  api_delay_ = delay;
}

int FakeModrinth::MaxConcurrentApiRequests() const {
  std::lock_guard lock(mu_);
  return api_max_in_flight_;
}

void FakeModrinth::SetRawApiAnswer(int status, std::string body) {
  std::lock_guard lock(mu_);
  raw_ = std::make_pair(status, std::move(body));
}

std::string FakeModrinth::ApiBase() const { return site_.BaseUrl() + "/v2"; }

ServiceSettings FakeModrinth::Settings() const {
  // The API base and the accepted download domain both name localhost, and ca_file lets the panel
  // verify this server's certificate. ca_ is a reference, so the TestCA must outlive this object.
  ServiceSettings s = LoopbackOnlySettings();
  s.modrinth_api = ApiBase();
  s.modrinth_download_domain = "localhost";
  s.ca_file = ca_.ca_file();
  return s;
}

std::vector<RecordedRequest> FakeModrinth::requests() const { return site_.requests(); }

std::string FakeModrinth::DownloadUrl(const FakeVersion& v, const FakeFile& f) const {
  return site_.BaseUrl() + "/download/" + v.id + "/" + LastElementAnySeparator(f.filename);
}

// Callers hold mu_, since v refers into projects_; locking here would deadlock.
Json FakeModrinth::VersionJson(const std::string& project, const FakeVersion& v) const {
  Json files = Json::array();
  for (const auto& f : v.files) {
    Json hashes = Json::object();
    if (f.serve != FakeFile::Serve::kNoHash) {
      // Only the SHA-512 is falsified; the SHA-1 stays correct. kNoHash leaves an empty "hashes"
      // object.
      hashes["sha512"] = f.serve == FakeFile::Serve::kWrongHash ? Sha512Hex(f.content + "tampered") : Sha512Hex(f.content);
      hashes["sha1"] = Sha1Hex(f.content);
    }
    files.push_back({{"hashes", hashes},
                     {"url", DownloadUrl(v, f)},
                     {"filename", f.filename},
                     {"primary", f.primary},
                     {"size", f.content.size()},
                     {"file_type", f.file_type ? Json(*f.file_type) : Json(nullptr)}});
  }
  Json deps = Json::array();
  // A count of 2 lists dep0 and dep1. The optional "optdep" follows in every version, so the list
  // is never empty.
  for (int i = 0; i < v.required_dependencies; i++) {
    deps.push_back({{"version_id", nullptr}, {"project_id", "dep" + std::to_string(i)}, {"file_name", nullptr},
                    {"dependency_type", "required"}});
  }
  deps.push_back({{"version_id", nullptr}, {"project_id", "optdep"}, {"file_name", nullptr},
                  {"dependency_type", "optional"}});
  auto nullable = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  for (const auto& d : v.dependencies) {
    deps.push_back({{"version_id", nullable(d.version_id)}, {"project_id", nullable(d.project_id)},
                    {"file_name", nullptr}, {"dependency_type", d.dependency_type}});
  }
  return {{"id", v.id},
          {"project_id", project},
          {"name", v.version_number},
          {"version_number", v.version_number},
          {"version_type", v.version_type},
          {"date_published", v.date_published},
          {"game_versions", v.game_versions},
          {"loaders", {"paper"}},
          {"files", files},
          {"dependencies", deps},
          {"changelog", "ignored"}};
}

}  // namespace cobbleden::testing
