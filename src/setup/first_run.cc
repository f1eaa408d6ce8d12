/*
 * Turns a setup request into a server folder and a saved configuration. RunFirstRunSetup drives
 * it: it refuses bad input, fills in defaults, makes the folder and hands it to CreateNewServer or
 * ImportServer. The configuration is written last, so a create or import that fails leaves the old
 * one in force. The folder checks guard a creation, and the ownership marker ties them together:
 * it is written before the download and read back by IsUnfinishedNewServer when an attempt is
 * repeated.
 */
#include "setup/first_run.h"

#include <algorithm>

#include "base/dir_list.h"
#include "base/file_util.h"
#include "base/strings.h"
#include "platform/path_compare.h"
#include "plugins/identity.h"
#include "setup/ownership.h"
#include "setup/paper.h"
#include "setup/properties.h"
#include "setup/property_ranges.h"

namespace cobbleden {

// The JSON names are independent of the C++ ones (memoryMB fills memory_mb), so renaming a struct
// member leaves the request format as it is.
void ReadSetupRequest(JsonFieldReader& f, SetupRequest* r) {
  f.Read("mode", r->mode);
  f.Read("serverDir", r->server_dir);
  f.Read("serverName", r->server_name);
  f.Read("subtitle", r->subtitle);
  f.Read("memoryMB", r->memory_mb);
  f.Read("minMemoryMB", r->min_memory_mb);
  f.Read("port", r->port);
  f.Read("paperVersion", r->paper_version);
  f.Read("acceptEula", r->accept_eula);
  f.Read("jarFile", r->jar_file);
}

namespace {

// Memory is settled first because the minimum is bounded by it. Memory 512 with minimum 0 becomes
// 4096 and 2048; memory 1500 with minimum 2000 keeps 1500 and lowers the minimum to 1500.
void NormalizeSetupRequest(SetupRequest* r) {
  if (r->memory_mb < 1024) r->memory_mb = 4096;
  if (r->min_memory_mb < 512 || r->min_memory_mb > r->memory_mb) {
    r->min_memory_mb = std::min(r->memory_mb, 2048);
  }
  // RunFirstRunSetup has already refused other bad ports, so on that path only an absent port (0)
  // is replaced here.
  if (r->port < 1 || r->port > 65535) r->port = 25565;
}

}  // namespace

Result<InstalledServer> CreateNewServer(const ServiceSettings& settings, const SetupRequest& r,
                                        const std::string& dir, bool may_finish, Progress* progress) {
  // Asked before the emptiness check so that the owner sees which worlds are in the way. A folder
  // that cannot be listed yields no names here and is left to ServerDirIsEmpty.
  std::vector<std::string> worlds = ExistingMinecraftWorlds(dir);
  if (!worlds.empty()) {
    return ConflictError("this folder already contains an existing Minecraft world: " + Join(worlds, ", "))
        .WithHint("Choose a new empty folder, or use Import Existing Server. The panel will not create a "
                  "new/different Paper version over existing world data because Minecraft worlds cannot be "
                  "safely downgraded.");
  }
  Result<bool> empty = ServerDirIsEmpty(dir);
  if (!empty.ok()) return empty.status().WithCode(Code::kInternal);
  // An empty folder passes whatever may_finish says; a filled one needs both the caller's leave
  // and the proof that its entries come from a creation that was cut off.
  if (!*empty && !(may_finish && IsUnfinishedNewServer(dir))) {
    return ConflictError("a new server must use an empty folder")
        .WithHint("Choose an empty folder, or use Import Existing Server for a folder that already contains "
                  "files. This safety rule lets the panel know exactly which folders it is allowed to delete "
                  "later.");
  }
  // The marker comes first: a creation cut off half way (the panel killed
  // during the download) leaves a folder that the next attempt knows as its
  // own unfinished work rather than refusing it as not empty. A creation
  // that fails takes the marker away again.
  const bool was_empty = *empty;
  Status marked = WriteOwnershipMarker(dir);
  if (!marked.ok()) {
    return marked.WithCode(Code::kInternal).Wrap("the panel could not mark the new server folder as panel-owned: ");
  }
  // Takes the marker away only when this attempt found the folder empty. In a resumed folder,
  // files of the earlier attempt may remain, and without the marker the next attempt would refuse
  // them as foreign.
  auto failed = [&](Status s) {
    if (was_empty) RemoveFile(JoinPath(dir, kOwnershipMarkerName)).IgnoreError();
    return s;
  };
  PaperService paper(settings);
  ProgressStep(progress, "Finding the newest Paper build");
  Result<PaperBuild> build = paper.LatestStablePaper(r.paper_version);
  if (!build.ok()) {
    return failed(build.status().WithCode(Code::kUpstream).WithHint(
        "You can still import a server JAR if PaperMC is temporarily unavailable."));
  }
  ProgressStep(progress, "Downloading Paper " + build->version);
  // DownloadFile works under the name "server.jar.panel-download" on the way, one of the names
  // IsUnfinishedNewServer accepts.
  Status downloaded = paper.DownloadFile(build->url, JoinPath(dir, "server.jar"), build->sha256, progress);
  if (!downloaded.ok()) return failed(downloaded.WithCode(Code::kUpstream));
  ProgressStep(progress, "Writing the server's settings");

  // The server writes defaults for whatever is missing, so these two are
  // best effort.
  WriteFileDurably(JoinPath(dir, "eula.txt"), "# Accepted through Cobbleden\neula=true\n", 0644).IgnoreError();
  UpdateProperties(JoinPath(dir, "server.properties"), {{"max-players", "20"},
                                                        {"online-mode", "true"},
                                                        {"enable-status", "true"},
                                                        {"server-port", std::to_string(r.port)},
                                                        {"motd", r.server_name}})
      .IgnoreError();
  // The jar name stays relative; ServerJarPath joins it to the server folder when it is needed.
  return InstalledServer{"server.jar", build->version, build->build};
}

Result<InstalledServer> ImportServer(SetupRequest* r, const std::string& dir) {
  std::string jar = Trim(r->jar_file);
  if (jar.empty()) jar = FindServerJar(dir);
  // The folder's own port wins over the requested one: with server-port=25570 in the file, r->port
  // becomes 25570 and RunFirstRunSetup saves that. An unreadable file, a missing key, text that is
  // no number or a value such as 70000 leaves the request's port alone.
  Result<Properties> props = ReadProperties(JoinPath(dir, "server.properties"));
  if (props.ok()) {
    auto port = props->find("server-port");
    if (port != props->end()) {
      std::optional<int64_t> n = ParseInt(port->second);
      if (n && *n >= 1 && *n <= 65535) r->port = int(*n);
    }
  }
  // Reached only when no name was given and the search found none; a name the owner typed is taken
  // as it stands, without a look at the disk.
  if (jar.empty()) {
    return InvalidError("no server .jar was found in that folder")
        .WithHint("Put your Paper/Spigot/Vanilla server JAR in the folder, or enter its filename in Advanced "
                  "setup.");
  }
  if (r->accept_eula) WriteFileDurably(JoinPath(dir, "eula.txt"), "eula=true\n", 0644).IgnoreError();
  // Version and build stay blank because an import does not know them; RunFirstRunSetup asks
  // DetectServerIdentity for the version afterwards.
  return InstalledServer{jar, "", 0};
}

int RequiredJava(std::string_view version) {
  std::string v = Trim(version);
  if (v.empty()) return 0;
  if (StartsWith(v, "26.")) return 25;
  // Compares numbers rather than text: "1.21.4" gives 1, 21, 4 and so 21, "1.19.4" gives 17. The
  // size test keeps a bare "1" from reading a second token that is not there.
  std::vector<int64_t> t = VersionTokens(v);
  if (t.size() >= 2 && t[0] == 1 && t[1] >= 20) return 21;
  return 17;
}

std::string FindServerJar(const std::string& dir) {
  Result<std::vector<DirEntry>> entries = ListDir(dir);
  if (!entries.ok()) return "";
  // Candidates of lower rank are only remembered, since a later entry may still be a "paper" jar,
  // which ends the search at once. For a.jar, paper-1.21.4.jar and server.jar the answer is the
  // second, and server.jar is never looked at.
  std::string server_jar, first;
  for (const DirEntry& e : *entries) {
    std::string lower = ToLower(e.name);
    if (e.is_dir || !EndsWith(lower, ".jar")) continue;
    if (Contains(lower, "paper")) return e.name;
    // The match ignores case but the name is kept as listed, because "Server.JAR" has to be opened
    // under that spelling where file names are case-sensitive.
    if (lower == "server.jar" && server_jar.empty()) server_jar = e.name;
    if (first.empty()) first = e.name;
  }
  return server_jar.empty() ? first : server_jar;
}

std::vector<std::string> ExistingMinecraftWorlds(const std::string& dir) {
  std::vector<std::string> worlds;
  Result<std::vector<DirEntry>> entries = ListDir(dir);
  // No names also means "could not look", so an empty answer alone does not prove that the folder
  // is free of worlds.
  if (!entries.ok()) return worlds;
  for (const DirEntry& e : *entries) {
    if (!e.is_dir) continue;
    Result<FileInfo> level = StatPath(JoinPath(JoinPath(dir, e.name), "level.dat"));
    if (level.ok() && level->exists && !level->is_dir) worlds.push_back(e.name);
  }
  return worlds;
}

bool IsUnfinishedNewServer(const std::string& dir) {
  Result<std::vector<DirEntry>> entries = ListDir(dir);
  if (!entries.ok()) return false;
  const std::string marker = kOwnershipMarkerName;
  // Cut off while the marker itself was written: its temporary file alone.
  const bool marker_cut = entries->size() == 1 && (*entries)[0].name == marker + ".tmp" &&
                          !(*entries)[0].is_dir && !(*entries)[0].is_symlink;
  if (!marker_cut && !IsPanelOwnedServerDir(dir)) return false;
  for (const DirEntry& e : *entries) {
    bool ours = false;
    // These are the files CreateNewServer writes, each also with the suffixes of the marker's
    // temporary file and of DownloadFile's. A file added to the creation must be added here too,
    // or a creation cut off after writing it would be refused as a folder that is not empty.
    for (const std::string& name : {marker, std::string("server.jar"), std::string("eula.txt"),
                                    std::string("server.properties")}) {
      ours = ours || e.name == name || e.name == name + ".tmp" || e.name == name + ".panel-download";
    }
    // One foreign entry, folder or link settles it: "server.jar.panel-download" beside the marker
    // passes, a "logs" folder does not.
    if (!ours || e.is_dir || e.is_symlink) return false;
  }
  return true;
}

Result<bool> ServerDirIsEmpty(const std::string& dir) {
  Result<std::vector<DirEntry>> entries = ListDir(dir);
  if (!entries.ok()) {
    // A missing folder counts as empty, but other failures, such as a path that names a file, go
    // up to the caller so that an unread folder is not mistaken for an empty one.
    if (entries.status().code() == Code::kNotFound) return true;
    return entries.status();
  }
  return entries->empty();
}

Result<SetupOutcome> RunFirstRunSetup(SetupRequest r, ConfigStore& config, const ServiceSettings& settings,
                                      Progress* progress) {
  const std::string dir = Trim(r.server_dir);
  if (dir.empty()) return InvalidError("choose a server folder");
  const bool create = r.mode == "new";
  if (create && !r.accept_eula) {
    return InvalidError("you must accept the Minecraft EULA before creating the server");
  }
  // The name becomes the message of the day in server.properties, which
  // holds one value per line.
  if (create && r.server_name.find_first_of("\r\n") != std::string::npos) {
    return InvalidError("the server name must be a single line");
  }
  // An absent port (0) takes the default; a port the owner typed that the
  // game cannot use is refused rather than replaced.
  if (r.port != 0 && (r.port < 1 || r.port > 65535)) {
    return InvalidError(PropertyRangeMessage(*FindPropertyRange("server-port")));
  }
  // Has to follow the port check above, since it would silently turn a bad port into the default.
  NormalizeSetupRequest(&r);
  TRY(MakeDirs(dir, 0755));

  // From here on, `create` being false means "import", which the choice between the two installers
  // relies on.
  if (!create && r.mode != "import") return InvalidError("setup mode must be new or import");
  // A creation cut off before the configuration named its folder may be
  // finished; the configured server's folder never counts as unfinished.
  const std::string configured = config.Get().server_dir;
  Result<std::string> dir_abs = AbsPath(dir);
  Result<std::string> configured_abs = AbsPath(configured);
  // Containment both ways means the same folder. If one merely lies inside the other, as
  // /srv/mc/sub does in /srv/mc, only one of the two tests holds.
  const bool is_configured = !IsBlank(configured) && dir_abs.ok() && configured_abs.ok() &&
                             platform::PathWithin(*configured_abs, *dir_abs) &&
                             platform::PathWithin(*dir_abs, *configured_abs);
  const bool may_finish = !is_configured;
  ASSIGN_OR_RETURN(const InstalledServer installed,
                   create ? CreateNewServer(settings, r, dir, may_finish, progress) : ImportServer(&r, dir));

  // A scratch copy that is not saved: detection takes a whole Config, so the new folder and jar
  // must be in it before DetectServerIdentity runs.
  Config next = config.Get();
  next.server_dir = dir;
  next.jar_file = installed.jar_file;
  if (create) {
    next.server_software = "paper";
    next.minecraft_version = installed.paper_version;
  } else {
    // Detection keeps a configured version, so the previous server's
    // entries must not leak into the imported one.
    next.server_software.clear();
    next.minecraft_version.clear();
    ServerIdentity id = DetectServerIdentity(next);
    next.server_software = id.software;
    next.minecraft_version = id.version;
  }
  // Sets just the setup's own fields instead of storing `next` whole, which would carry along the
  // other settings as they were when it was copied.
  Status updated = config.Update([&](Config& c) {
    c.first_run_done = true;
    c.server_dir = dir;
    c.server_created_by_panel = create;
    c.jar_file = next.jar_file;
    c.server_software = next.server_software;
    c.minecraft_version = next.minecraft_version;
    c.server_name = Nonempty(r.server_name, "My Minecraft Server");
    c.server_subtitle = r.subtitle;
    c.min_memory_mb = r.min_memory_mb;
    c.max_memory_mb = r.memory_mb;
    // For an import this may be the port ImportServer read from server.properties, not the
    // requested one.
    c.server_port = r.port;
  });
  if (!updated.ok()) return updated.WithCode(Code::kInternal);
  return SetupOutcome{installed.jar_file, installed.paper_version, installed.paper_build, config.Get()};
}

Result<std::vector<std::string>> OfferedPaperVersions(const ServiceSettings& settings) {
  ASSIGN_OR_RETURN(std::vector<std::string> versions, WithCode(PaperService(settings).Versions(), Code::kUpstream));
  // The list comes newest first, so the cut drops the oldest: of 45 versions the newest 30 stay.
  if (versions.size() > kMaxListedVersions) versions.resize(kMaxListedVersions);
  return versions;
}

}  // namespace cobbleden
