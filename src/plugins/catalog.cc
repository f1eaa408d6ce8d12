/*
 * Searches Modrinth for Paper plugins and installs a chosen one into a server's plugin folder.
 * GetJson fetches the API replies, the Read functions turn them into typed values, and the Choose
 * functions pick a release and then one of its files. InstallCatalogPlugin runs this chain,
 * downloads to a side file and renames it into place, after asking for a copy of the file it
 * replaces to be preserved. The manifest is saved only after the rename, so a failed download
 * leaves the old record standing.
 */
#include "plugins/catalog.h"

#include <algorithm>
#include <memory>

#include "base/file_util.h"
#include "base/strings.h"
#include "http/client.h"
#include "http/download.h"
#include "plugins/installed.h"

namespace cobbleden {

namespace {

constexpr auto kApiTimeout = std::chrono::seconds(20);
// 12 MiB, or 12582912 bytes, as the upper bound for one API reply.
constexpr uint64_t kApiMaxBody = 12ull << 20;
constexpr auto kDownloadTimeout = std::chrono::seconds(300);
// 256 MiB, or 268435456 bytes. The size is repeated in words in DownloadVerifiedPlugin's
// too_large_message, so change both together.
constexpr uint64_t kMaxDownload = 256ull << 20;

// Allows only 3 to 64 ASCII letters and digits, so an accepted ID cannot add a path segment or a
// query to the API URL. A slug with a hyphen is refused.
bool IsProjectId(std::string_view id) {
  if (id.size() < 3 || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// A string member that may be null or absent.
std::optional<std::string> NullableString(const JsonFieldReader& r, std::string_view key) {
  const Json* v = r.Find(key);
  // A value of another type is treated like a missing one and raises no error.
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Query text of sorted keys, form-encoded.
std::string Encode(const std::map<std::string, std::string>& keys) {
  std::string out;
  // The map yields its keys in sorted order, so equal parameters give equal text, for example
  // limit=24&offset=0.
  for (const auto& [k, v] : keys) {
    if (!out.empty()) out += "&";
    out += http::UrlEscape(k, true) + "=" + http::UrlEscape(v, true);
  }
  return out;
}

// Serves query values that are themselves JSON, such as ["paper"] for the loaders key.
std::string CompactJson(const Json& v) {
  JsonWriter w;
  w.Value(v);
  return std::move(w).str();
}

}  // namespace

Result<ModrinthVersion> ReadModrinthVersion(const Json& value) {
  ModrinthVersion v;
  JsonFieldReader r(value, "modrinthVersion");
  r.Read("id", v.id);
  r.Read("project_id", v.project_id);
  r.Read("name", v.name);
  r.Read("version_number", v.version_number);
  r.Read("version_type", v.version_type);
  std::string published;
  r.Read("date_published", published);
  if (!published.empty()) {
    std::optional<WallTime> t = ParseRFC3339(published);
    // A date that is present but unreadable rejects the whole version, because
    // CompatiblePaperVersions sorts by it. An empty one is passed over and leaves the field at its
    // initial value.
    if (!t) return InvalidError("parsing time \"" + published + "\" as RFC 3339: cannot parse");
    v.date_published = *t;
  }
  r.Read("game_versions", v.game_versions);
  r.Read("loaders", v.loaders);
  // Taken as raw JSON first, so that the kind of each value can be checked here before its
  // elements are read.
  Json files, deps;
  r.Read("files", files);
  r.Read("dependencies", deps);
  // The reader gathers errors from the reads above; this one check covers them all before the
  // lists are walked.
  TRY(r.status());
  if (files.is_array()) {
    for (const Json& f : files) {
      ModrinthVersionFile file;
      JsonFieldReader fr(f, "modrinthVersionFile");
      fr.Read("hashes", file.hashes);
      fr.Read("url", file.url);
      fr.Read("filename", file.filename);
      fr.Read("primary", file.primary);
      fr.Read("size", file.size);
      file.file_type = NullableString(fr, "file_type");
      TRY(fr.status());
      v.files.push_back(std::move(file));
    }
  } else if (!files.is_null()) {
    // A null list of files is accepted and gives a version without files, which
    // ChooseStablePaperVersion then passes over.
    return InvalidError("json: cannot unmarshal " + std::string(JsonKindName(files)) +
                        " into Go struct field modrinthVersion.files");
  }
  if (deps.is_array()) {
    for (const Json& d : deps) {
      ModrinthDependency dep;
      JsonFieldReader dr(d, "modrinthDependency");
      dep.version_id = NullableString(dr, "version_id");
      dep.project_id = NullableString(dr, "project_id");
      dep.file_name = NullableString(dr, "file_name");
      dr.Read("dependency_type", dep.dependency_type);
      TRY(dr.status());
      v.dependencies.push_back(std::move(dep));
    }
  }
  return v;
}

void WriteJson(JsonWriter& w, const PluginCatalogItem& item) {
  w.BeginObject();
  w.Field("projectId", item.project_id);
  w.Field("slug", item.slug);
  w.Field("title", item.title);
  w.Field("description", item.description);
  w.Field("author", item.author);
  w.Field("downloads", static_cast<long long>(item.downloads));
  w.Field("categories", item.categories);
  // An item without an icon gets no iconUrl key at all, rather than an empty string.
  if (!item.icon_url.empty()) w.Field("iconUrl", item.icon_url);
  w.EndObject();
}

Result<CatalogPage> ReadCatalogPage(const Json& doc) {
  CatalogPage page;
  Json hits;
  JsonFieldReader r(doc, "modrinthSearchResponse");
  r.Read("hits", hits);
  r.Read("offset", page.offset);
  r.Read("limit", page.limit);
  r.Read("total_hits", page.total_hits);
  TRY(r.status());
  // A null hits value counts as an empty page; only another kind that is not an array is an error.
  if (!hits.is_array() && !hits.is_null()) {
    return UpstreamError("json: cannot unmarshal " + std::string(JsonKindName(hits)) +
                         " into Go struct field modrinthSearchResponse.hits");
  }
  for (const Json& h : hits.is_array() ? hits : Json::array()) {
    PluginCatalogItem item;
    JsonFieldReader hr(h, "modrinthSearchHit");
    hr.Read("project_id", item.project_id);
    hr.Read("slug", item.slug);
    hr.Read("title", item.title);
    hr.Read("description", item.description);
    hr.Read("author", item.author);
    hr.Read("downloads", item.downloads);
    hr.Read("categories", item.categories);
    hr.Read("icon_url", item.icon_url);
    TRY(hr.status());
    page.items.push_back(std::move(item));
  }
  return page;
}

Result<ModrinthVersion> ChooseStablePaperVersion(const std::vector<ModrinthVersion>& versions) {
  // The first match wins, so the input has to be ordered newest first, as CompatiblePaperVersions
  // returns it. Given beta 2.1, release 2.0 and release 1.9, the result is 2.0.
  for (const auto& v : versions) {
    if (EqualsIgnoreCase(v.version_type, "release") && !v.files.empty()) return v;
  }
  return UpstreamError("this plugin has no stable Paper release for the exact Minecraft version");
}

Result<ModrinthVersionFile> ChoosePluginFile(const ModrinthVersion& version) {
  if (version.files.empty()) return UpstreamError("the compatible release does not contain a downloadable file");
  // Three passes go from the strongest sign to the weakest: a JAR marked primary, a JAR without a
  // file type, then the first JAR of any kind. With no primary file, a typed sources JAR listed
  // first still loses to an untyped plugin JAR listed second.
  auto jar = [](const ModrinthVersionFile& f) { return EndsWith(ToLower(f.filename), ".jar"); };
  for (const auto& f : version.files) {
    if (f.primary && jar(f)) return f;
  }
  for (const auto& f : version.files) {
    if (jar(f) && !f.file_type) return f;
  }
  for (const auto& f : version.files) {
    if (jar(f)) return f;
  }
  return UpstreamError("the compatible release did not provide a plugin JAR");
}

ModrinthClient::ModrinthClient(const ServiceSettings& settings) : settings_(settings) {}

Result<Json> ModrinthClient::GetJson(const std::string& url) const {
  http::ClientRequest req;
  req.url = url;
  req.headers = {{"User-Agent", settings_.UserAgent()}, {"Accept", "application/json"}};
  req.timeout = kApiTimeout;
  req.max_body = kApiMaxBody;
  req.ca_file = settings_.ca_file;
  ASSIGN_OR_RETURN(http::ClientResponse res, http::Fetch(req));
  // An error status is reported before the body is parsed, as an error page need not be JSON.
  if (res.status < 200 || res.status > 299) return UpstreamError(StrFormat("Modrinth returned HTTP %d", res.status));
  Result<Json> doc = ParseJson(res.body);
  // A reply that does not parse is the service's failure, so the parser's own error code is
  // replaced by kUpstream.
  if (!doc.ok()) return doc.status().WithCode(Code::kUpstream);
  return doc;
}

Result<CatalogPage> ModrinthClient::SearchPaperPlugins(const std::string& query, const std::string& version,
                                                       int64_t offset, int64_t limit) const {
  const std::string v = Trim(version);
  // Without a version the facet below would have nothing after its colon and could not limit the
  // search to compatible plugins.
  if (v.empty()) return UpstreamError("the panel does not know this server's Minecraft version yet");
  // Modrinth joins the outer array with AND and each inner array with OR, so a hit has to meet all
  // three conditions.
  const Json facets = Json::array({Json::array({"all_project_types:plugin"}), Json::array({"categories:paper"}),
                                   Json::array({"versions:" + v})});
  const std::string q = Trim(query);
  // With no search text there is nothing to rank by relevance, so the most downloaded come first.
  // A negative offset becomes 0, and a limit outside 1 to 50 falls back to 24 instead of the
  // nearest bound: 51 gives 24, not 50.
  const std::map<std::string, std::string> keys = {
      {"query", q},
      {"facets", CompactJson(facets)},
      {"index", q.empty() ? "downloads" : "relevance"},
      {"offset", std::to_string(offset < 0 ? 0 : offset)},
      {"limit", std::to_string(limit >= 1 && limit <= 50 ? limit : 24)},
  };
  ASSIGN_OR_RETURN(Json doc, GetJson(settings_.modrinth_api + "/search?" + Encode(keys)));
  return ReadCatalogPage(doc);
}

Result<std::vector<ModrinthVersion>> ModrinthClient::CompatiblePaperVersions(const std::string& project_id,
                                                                             const std::string& version) const {
  // Checked before the ID becomes part of the request path.
  if (!IsProjectId(project_id)) return UpstreamError("invalid plugin project ID");
  const std::map<std::string, std::string> keys = {
      {"game_versions", CompactJson(Json::array({version}))},
      {"include_changelog", "false"},
      {"loaders", CompactJson(Json::array({"paper"}))},
  };
  ASSIGN_OR_RETURN(Json doc, GetJson(settings_.modrinth_api + "/project/" + http::UrlEscape(project_id, false) +
                                     "/version?" + Encode(keys)));
  if (!doc.is_array()) {
    return UpstreamError("json: cannot unmarshal " + std::string(JsonKindName(doc)) +
                         " into Go value of type []panel.modrinthVersion");
  }
  std::vector<ModrinthVersion> out;
  for (const Json& v : doc) {
    Result<ModrinthVersion> parsed = ReadModrinthVersion(v);
    // One unreadable version fails the whole list, rather than letting the choice silently fall on
    // an older release.
    if (!parsed.ok()) return parsed.status().WithCode(Code::kUpstream);
    out.push_back(std::move(parsed).value());
  }
  // Newest first, which ChooseStablePaperVersion relies on. The stable sort keeps Modrinth's own
  // order among versions with equal dates.
  std::stable_sort(out.begin(), out.end(), [](const ModrinthVersion& a, const ModrinthVersion& b) {
    return a.date_published > b.date_published;
  });
  return out;
}

Status ModrinthClient::VerifyDownloadUrl(const std::string& url) const {
  Result<http::UrlParts> parts = http::ParseUrl(url);
  if (!parts.ok()) return UpstreamError("plugin download URL is invalid");
  const std::string domain = ToLower(settings_.modrinth_download_domain);
  // The added dot limits the suffix match to real subdomains; without it, a different domain whose
  // name merely ends in the same letters would match.
  const bool host_ok = parts->host == domain || EndsWith(parts->host, "." + domain);
  if (parts->scheme != "https" || !host_ok) return UpstreamError("refusing plugin download outside Modrinth");
  return Status::Ok();
}

Status ModrinthClient::DownloadVerifiedPlugin(const std::string& url, const std::string& destination,
                                              const std::map<std::string, std::string>& hashes,
                                              Progress* progress) const {
  // The URL comes from an API reply, so it is checked before a request is made.
  TRY(VerifyDownloadUrl(url));
  http::ClientRequest req;
  req.url = url;
  req.headers = {{"User-Agent", settings_.UserAgent()}};
  req.timeout = kDownloadTimeout;
  req.ca_file = settings_.ca_file;
  // Redirect targets go through the same check; otherwise an accepted URL could lead on to another
  // host or to plain HTTP.
  req.allow_redirect = [this](const std::string& next) { return VerifyDownloadUrl(next); };

  http::VerifiedDownload download;
  download.request = std::move(req);
  download.destination = destination;
  download.temp_suffix = ".panel-download";
  download.what = "plugin download";
  download.progress = progress;
  download.max_bytes = kMaxDownload;
  download.too_large_message = "plugin download is unexpectedly larger than 256 MB";
  // The SHA-512 when Modrinth lists one, else the SHA-1.
  auto listed = [&](const char* algorithm) {
    // Trimmed and lower-cased so that spacing and letter case do not matter. A blank entry counts
    // as not listed, so a blank sha512 falls through to sha1.
    auto it = hashes.find(algorithm);
    return it == hashes.end() ? std::string() : ToLower(Trim(it->second));
  };
  if (std::string want = listed("sha512"); !want.empty()) {
    download.expected = http::ExpectedDigest{DigestAlgorithm::kSha512, want,
                                             "downloaded plugin failed its SHA-512 integrity check"};
  } else if (std::string want1 = listed("sha1"); !want1.empty()) {
    download.expected = http::ExpectedDigest{DigestAlgorithm::kSha1, want1,
                                             "downloaded plugin failed its SHA-1 integrity check"};
  }
  return http::DownloadVerified(download);
}

Result<CatalogInstall> ModrinthClient::InstallCatalogPlugin(const std::string& server_dir,
                                                            const std::string& project_id, const std::string& title,
                                                            const std::string& version, Progress* progress) const {
  ProgressStep(progress, "Finding the newest release for Paper " + version);
  ASSIGN_OR_RETURN(std::vector<ModrinthVersion> versions, CompatiblePaperVersions(project_id, version));
  ASSIGN_OR_RETURN(ModrinthVersion chosen, ChooseStablePaperVersion(versions));
  ASSIGN_OR_RETURN(ModrinthVersionFile file, ChoosePluginFile(chosen));
  // Only the last path element is kept, so a filename with folders in it cannot place the file
  // outside the plugin folder: ../../a.jar becomes a.jar.
  const std::string name = LastElementAnySeparator(file.filename);
  if (name.empty() || name == "." || name == ".." || !EndsWith(ToLower(name), ".jar")) {
    return UpstreamError("Modrinth returned an invalid plugin filename");
  }

  const std::string plugins = PluginsDir(server_dir);
  TRY(MakeDirs(plugins, 0755));
  ManagedPluginManifest manifest = LoadManagedPluginManifest(server_dir);
  std::optional<ManagedPluginRecord> previous;
  // Copied out now, because the project's manifest entry is overwritten further down while the old
  // filename is still needed.
  if (auto it = manifest.find(project_id); it != manifest.end()) previous = it->second;

  const std::string target = JoinPath(plugins, name);
  // Placed in the plugin folder itself, so that the later rename stays within one folder and needs
  // no copy.
  const std::string download = JoinPath(plugins, ".panel-catalog-" + name);
  // Clears what an interrupted earlier install may have left under this name.
  TRY(RemoveFile(download));
  ProgressStep(progress, "Downloading " + name);
  TRY(DownloadVerifiedPlugin(file.url, download, file.hashes, progress));
  ProgressStep(progress, "Installing " + name);
  // The downloaded file goes on every way out from here.
  struct Cleanup {
    std::string path;
    // After a successful rename nothing is left under this path, so the result of the removal does
    // not matter.
    ~Cleanup() { RemoveFile(path).IgnoreError(); }
  } cleanup{download};

  Result<FileInfo> existing = StatPath(target, false);
  if (existing.ok() && existing->exists) {
    // If the existing file cannot be preserved, the install stops here, before the rename would
    // replace it.
    TRY(PreservePlugin(server_dir, target, "replaced-by-catalog"));
  }
  // Renaming over the old file replaces it in one step.
  TRY(RenamePath(download, target));
  // Asks for the rename itself to reach the disk; a failure does not undo the install.
  FsyncDir(plugins).IgnoreError();

  // Removes the previous release when its file had another name, such as a-1.jar before a-2.jar,
  // so that the server does not load both. Names that differ only in case are left out: where the
  // file system ignores case, the old name is the file just installed, and removing it would
  // delete the new plugin.
  if (previous && !previous->filename.empty() && !EqualsIgnoreCase(previous->filename, name)) {
    const std::string old = JoinPath(plugins, LastElementAnySeparator(previous->filename));
    Result<FileInfo> old_info = StatPath(old, false);
    // The old file is removed only once it has been preserved. Trouble here does not fail the
    // install, as the new file is already in place.
    if (old_info.ok() && old_info->exists && PreservePlugin(server_dir, old, "superseded-by-catalog").ok()) {
      RemoveFile(old).IgnoreError();
    }
  }

  CatalogInstall result;
  ManagedPluginRecord& r = result.record;
  r.project_id = project_id;
  r.project_title = title;
  r.version_id = chosen.id;
  r.version_number = chosen.version_number;
  r.filename = name;
  r.provider = "modrinth";
  r.installed_at = Now();
  // The manifest is keyed by project, so an update replaces the earlier record instead of adding a
  // second one.
  manifest[project_id] = r;
  TRY(SaveManagedPluginManifest(server_dir, manifest));
  for (const auto& d : chosen.dependencies) {
    // Required dependencies are only counted for the caller; nothing here installs them.
    if (EqualsIgnoreCase(d.dependency_type, "required")) result.required_dependencies++;
  }
  return result;
}

}  // namespace cobbleden
