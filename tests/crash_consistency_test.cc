// The panel killed with SIGKILL at random moments of its writing work: config
// and state saves, backups, restores, plugin uploads and catalog installs,
// file-editor saves, the Paper download of a new server and world imports.
// After each kill the panel starts again on the same folders and the test
// checks that nothing is half done:
//   - every JSON state file parses and none was set aside as damaged;
//   - every listed backup is a complete, sound archive;
//   - the file or folder the work changed is wholly the old or wholly the
//     new content (wholly new when the answer had arrived before the kill);
//   - no temporary file is left once the panel is up again.
//
// The rounds are seeded: COBBLEDEN_CRASH_SEED repeats a run (the seed is
// printed, and named in every failure), COBBLEDEN_CRASH_ROUNDS sets their
// number (200 by default; scripts/crash.sh runs longer).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backup/backups.h"
#include "backup/zip_reader.h"
#include "base/dir_list.h"
#include "base/file_util.h"
#include "base/json_reader.h"
#include "base/strings.h"
#include "config/config.h"
#include "support/ci.h"
#include "support/fake_modrinth.h"
#include "support/fake_papermc.h"
#include "support/panel_harness.h"
#include "support/subprocess.h"
#include "support/tls_stand_in.h"

namespace cobbleden {
namespace {

using namespace std::chrono_literals;
using testing::HttpResult;
using testing::ReadTestFile;
using testing::WriteTestFile;

constexpr char kVersion[] = "1.21.4";
constexpr char kJarName[] = "paper-crash.jar";
// 3 MiB, or 3145728 bytes. The name and size together go to AddJar, Sha256Hex and JarBytes, so the
// served jar, its announced hash and the bytes expected on disk describe the same file. Change
// them in one place and the three still agree.
constexpr uint64_t kJarSize = 3u << 20;
constexpr char kProject[] = "crash001";
constexpr char kCatalogFile[] = "crashy-1.0.0.jar";

// Bytes that deflate cannot shrink much, so that archive work takes a while.
std::string Noise(std::mt19937_64& rng, size_t n) {
  std::string s(n, '\0');
  // One 64-bit draw fills eight bytes, lowest byte first, and the inner bound cuts the last draw
  // short: n = 12 takes two draws and uses four bytes of the second. The draws come from the
  // generator that also picks works and delays, so changing a size here shifts the rest of a
  // seeded run.
  for (size_t i = 0; i < n; i += 8) {
    uint64_t v = rng();
    for (size_t k = 0; k < 8 && i + k < n; k++) s[i + k] = char(v >> (8 * k));
  }
  return s;
}

// Every regular file under dir: relative path to content.
using Tree = std::map<std::string, std::string>;
// Recurses with dir fixed and rel growing, so the keys stay relative to the top folder. Folders
// get no entry of their own, which means an empty folder does not show in a comparison, and
// symlinks are left out as well.
void ReadTree(const std::string& dir, const std::string& rel, Tree* out) {
  Result<std::vector<DirEntry>> entries = ListDir(rel.empty() ? dir : JoinPath(dir, rel));
  // A folder that is missing or cannot be listed adds nothing, so its tree comes out empty instead
  // of failing here. The world import check relies on that: an absent folder is unequal to the
  // two-file sample world.
  if (!entries.ok()) return;
  for (const DirEntry& e : *entries) {
    const std::string r = rel.empty() ? e.name : rel + "/" + e.name;
    if (e.is_dir) {
      ReadTree(dir, r, out);
    } else if (!e.is_symlink) {
      (*out)[r] = ReadFile(JoinPath(dir, r)).value_or("(unreadable)");
    }
  }
}
// Starts with an empty rel, so trees read from different roots can be compared directly, as the
// sample world is with the imported folder.
Tree ReadTree(const std::string& dir) {
  Tree t;
  ReadTree(dir, "", &t);
  return t;
}

// Names of temporary work the panel must not leave behind.
bool IsLeftover(const std::string& name) {
  // Matched at the end of the name, so a.yml.panel-tmp counts. A temporary name the panel newly
  // takes into use must be added here, or the scans will pass over it.
  for (const char* suffix : {".tmp", ".panel-tmp", ".panel-upload", ".panel-download", ".panel-install",
                             ".panel-partial", ".panel-restore", ".panel-replaced", ".damaged"}) {
    if (EndsWith(name, suffix)) return true;
  }
  // These two kinds are recognised by how they begin, whatever follows the prefix.
  return StartsWith(name, ".panel-world-import-") || StartsWith(name, "world-upload-");
}
// Without deep, just the direct entries of dir are looked at. With it, a folder that is itself a
// leftover is reported and still descended into, so matching names inside it are listed too.
void FindLeftovers(const std::string& dir, bool deep, std::vector<std::string>* out) {
  Result<std::vector<DirEntry>> entries = ListDir(dir);
  if (!entries.ok()) return;
  for (const DirEntry& e : *entries) {
    const std::string path = JoinPath(dir, e.name);
    if (IsLeftover(e.name)) out->push_back(path);
    if (e.is_dir && deep) FindLeftovers(path, deep, out);
  }
}

// A multipart/form-data body with one file part.
std::string PluginForm(const std::string& filename, const std::string& content) {
  // The boundary must be the one named in the content type of the plugin upload work, and the
  // content must not contain it, or the part would end early.
  return "--XBOUNDARYX\r\nContent-Disposition: form-data; name=\"plugin\"; filename=\"" + filename +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--XBOUNDARYX--\r\n";
}

// One request sent on its own thread; the answer's status is kept when it
// arrives before the panel dies (0 otherwise).
class InFlight {
 public:
  InFlight(int port, std::string method, std::string target, std::string body, std::string type) {
    // The lambda copies the arguments, since the thread outlives the constructor call. It starts
    // in the constructor body because thread_ is declared before status_ and body_: started from
    // the initialiser list, it could store a status that the initialisation to 0 then overwrites.
    thread_ = std::thread([=, this] {
      HttpResult r = testing::HttpRequest(port, method, target, body, {}, type);
      status_ = r.status;
      body_ = r.body;
    });
  }
  // Destroying a std::thread that is still joinable ends the process, so the destructor joins even
  // if the test leaves the scope early.
  ~InFlight() { Join(); }
  void Join() {
    // The joinable test lets Join run twice, once from the round and again from the destructor.
    if (thread_.joinable()) thread_.join();
  }
  int status() const { return status_; }
  // Read it after Join: unlike status_, body_ is a plain string that the request thread may still
  // be writing.
  const std::string& body() const { return body_; }

 private:
  std::thread thread_;
  std::atomic<int> status_{0};
  std::string body_;
};

// The defaults fit a JSON POST, so a work names just the fields that differ, such as PUT for the
// policy or the content type of an upload.
struct Request {
  std::string method = "POST";
  std::string target;
  std::string body;
  std::string type = "application/json";
};

// The data and server folders belong to the fixture and the panel is a child process, so they
// outlast each kill and the next Start picks them up as they were left. Since panel_ is replaced
// on every restart, helpers read port_ at the moment they are called.
class CrashConsistency : public ::testing::Test {
 protected:
  CrashConsistency() : paper_(ca_), modrinth_(ca_) {}

  void SetUp() override {
    const char* seed = std::getenv("COBBLEDEN_CRASH_SEED");
    // An empty variable counts as unset. Text that is no number gives seed 0, which is still a
    // usable seed.
    seed_ = seed && *seed ? std::strtoull(seed, nullptr, 10)
                          : uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    const char* rounds = std::getenv("COBBLEDEN_CRASH_ROUNDS");
    // Text that is no number gives 0 rounds: the loop is then skipped and just the undisturbed
    // pass runs.
    rounds_ = rounds && *rounds ? std::atoi(rounds) : 200;
    std::cout << "crash consistency: seed " << seed_ << ", " << rounds_ << " rounds" << std::endl;
    RecordProperty("seed", std::to_string(seed_));
    // Must come before the first Noise call, because the catalog jar and the world files below are
    // drawn from this generator as well.
    rng_.seed(seed_);

    paper_.SetVersions({kVersion});
    const std::string jar_url = paper_.AddJar(kJarName, {.size = kJarSize});
    paper_.SetBuilds(kVersion, 200,
                     testing::FakePaperMC::BuildsBody(100, jar_url, testing::FakePaperMC::Sha256Hex(kJarName, kJarSize)));
    // The zip signature followed by 256 KiB of noise. The copy kept here is what the installed
    // file is later compared with, byte for byte.
    catalog_jar_ = "PK\x03\x04" + Noise(rng_, 256 << 10);
    modrinth_.AddProject(kProject, {testing::FakeVersion{.id = "crashv1",
                                                         .version_number = "1.0.0",
                                                         .files = {testing::FakeFile{kCatalogFile, catalog_jar_}},
                                                         .game_versions = {kVersion}}});

    server_ = scratch_.Sub("server");
    WriteTestFile(server_ + "/eula.txt", "eula=true\n");
    WriteTestFile(server_ + "/server.properties", "motd=before\nserver-port=25565\n");
    WriteTestFile(server_ + "/server.jar", "the server jar");
    WriteTestFile(server_ + "/config/a.yml", "edited: never\n");
    WriteTestFile(server_ + "/world/level.dat", Noise(rng_, 4096));
    for (int i = 0; i < 6; i++) {
      WriteTestFile(server_ + "/world/region/r." + std::to_string(i) + ".0.mca", Noise(rng_, 256 << 10));
    }
    Config c = DefaultConfig();
    c.server_dir = server_;
    c.server_software = "paper";
    c.minecraft_version = kVersion;
    c.jar_file = "server.jar";
    c.first_run_done = true;
    c.panel_port = testing::FindFreePortRun(3);
    // Written before the first start, so the panel comes up already pointed at the prepared server
    // folder and needs no setup request.
    WriteTestFile(data_.Sub("config.json"), ToJson(c, 2) + "\n");

    // A world archive to import: the sample world, packed as a backup.
    testing::TempDir world;
    WriteTestFile(world.Sub("level.dat"), Noise(rng_, 2048));
    WriteTestFile(world.Sub("region/r.0.0.mca"), Noise(rng_, 384 << 10));
    // Packed into a folder beside the server and outside the data folder, so this archive enters
    // neither the server tree nor the panel's list of backups.
    Result<BackupInfo> packed = CreateBackup(world.path(), scratch_.Sub("zips"), "world");
    ASSERT_TRUE(packed.ok()) << packed.status().message();
    // The archive and the tree are kept in memory because the sample world's folder is a local
    // that goes away with this function.
    world_zip_ = ReadTestFile(scratch_.Sub("zips/" + packed->name));
    world_tree_ = ReadTree(world.path());
  }

  void TearDown() override {
    // panel_ is still set at the normal end of the test, and also when Start failed after
    // launching the process.
    if (panel_) Kill();
  }

  std::vector<std::string> Env() const {
    const ServiceSettings m = modrinth_.Settings();
    // The CA file comes from the same ca_ that both fakes were built with. The address lookup and
    // the SSDP target are sent to a loopback port, which keeps them on this machine.
    return {"COBBLEDEN_PAPER_API=" + paper_.BaseUrl(),
            "COBBLEDEN_MODRINTH_API=" + m.modrinth_api,
            "COBBLEDEN_MODRINTH_DOWNLOAD_DOMAIN=" + m.modrinth_download_domain,
            "COBBLEDEN_CA_FILE=" + ca_.ca_file(),
            "COBBLEDEN_IP_LOOKUP_URL=https://127.0.0.1:9/",
            "COBBLEDEN_SSDP_TARGET=127.0.0.1:9"};
  }

  // Starts the panel and waits until it serves.
  void Start() {
    panel_ = std::make_unique<testing::Subprocess>(
        std::vector<std::string>{COBBLEDEN_BINARY, "-no-browser", "-data-dir", data_.path()}, Env());
    // A fatal assertion returns from this helper and not from the test, which is why callers wrap
    // Start in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(panel_->WaitForStdout("Cobbleden is ready at http://127.0.0.1:", 30000))
        << Where() << panel_->out() << panel_->err();
    const std::string out = panel_->out();
    const size_t at = out.find("Cobbleden is ready at http://127.0.0.1:");
    // The port is taken from the panel's own ready line instead of being assumed from the config.
    // atoi stops at the first character after the digits.
    port_ = std::atoi(out.c_str() + at + std::string("Cobbleden is ready at http://127.0.0.1:").size());
    ASSERT_GT(port_, 0);
  }
  void Kill() {
    // SIGKILL cannot be caught, so the panel gets no chance to flush, rename or clean up.
    kill(panel_->pid(), SIGKILL);
    // Wait for the old process before a new one starts on the same folders, then drop panel_ so
    // that TearDown does not signal a pid that is gone.
    panel_->Wait(10000);
    panel_.reset();
  }

  std::string Where() const {
    // round_ and op_ have to be set before anything that can fail, or the message names the wrong
    // round. Round 0 is the undisturbed pass.
    return "seed " + std::to_string(seed_) + ", round " + std::to_string(round_) + " (" + op_ + "): ";
  }

  HttpResult Call(const Request& r) { return testing::HttpRequest(port_, r.method, r.target, r.body, {}, r.type); }
  HttpResult Post(const std::string& target, const Json& body) {
    return testing::HttpRequest(port_, "POST", target, body.dump());
  }

  // What holds after every restart.
  void CheckCommon() {
    // Looks at the JSON files directly in these two folders, not in their subfolders. A folder
    // that is not there yet is skipped.
    for (const std::string& dir : {data_.path(), JoinPath(server_, ".cobbleden")}) {
      Result<std::vector<DirEntry>> entries = ListDir(dir);
      if (!entries.ok()) continue;
      for (const DirEntry& e : *entries) {
        if (e.is_dir || !EndsWith(e.name, ".json")) continue;
        // A file that cannot be read is parsed as empty text, which is not JSON.
        Result<Json> parsed = ParseJson(ReadFile(JoinPath(dir, e.name)).value_or(""));
        EXPECT_TRUE(parsed.ok()) << Where() << JoinPath(dir, e.name) << " does not parse";
      }
    }
    HttpResult list = testing::HttpRequest(port_, "GET", "/api/backups");
    ASSERT_EQ(list.status, 200) << Where() << list.body;
    // Kept in a named value because the loop refers to an element inside it; looping over
    // list.json()["backups"] directly would leave the reference pointing into a destroyed
    // temporary.
    const Json listed = list.json();
    for (const Json& b : listed["backups"]) {
      const std::string path = data_.Sub("backups/" + b["name"].get<std::string>());
      Status sound = VerifyArchive(path);
      EXPECT_TRUE(sound.ok()) << Where() << "listed backup " << path << ": " << sound.message();
    }
    // The data folder, the server folder, and beside the server folder
    // (where a restore stages its work).
    std::vector<std::string> leftovers;
    FindLeftovers(data_.path(), true, &leftovers);
    FindLeftovers(server_, true, &leftovers);
    // Shallow on purpose: it catches a name such as server.panel-restore next to the server
    // folder, while the contents of server_ were already scanned in depth above.
    FindLeftovers(scratch_.path(), false, &leftovers);
    EXPECT_TRUE(leftovers.empty()) << Where() << "left behind: " << Join(leftovers, ", ");
  }

  // One kind of work: makes the folders ready for it (the panel is up),
  // gives the request, and checks the outcome after the restart.
  struct Work {
    // prepare runs against the panel about to be killed, check against the one started after it.
    // They share the fixture's old_ and new_ members, so prepare must fill those for its own check
    // and two works must not overlap.
    std::string name;
    std::function<Request()> prepare;
    // answered: the status that arrived before the kill (0: none).
    std::function<void(int answered)> check;
  };
  std::vector<Work> Works();

  // Either the old or the new text; the new one when it was answered.
  void ExpectOldOrNew(const std::string& now, const std::string& old_text, const std::string& new_text,
                      int answered, const std::string& what) {
    // Any other status, including 0 and an error answer, leaves both outcomes open, because the
    // kill may have come before or after the change reached the disk. EXPECT_TRUE on the
    // comparison keeps hundreds of kilobytes of content out of the failure message.
    if (answered == 200) {
      EXPECT_TRUE(now == new_text) << Where() << what << " is not the saved content after a 200";
    } else {
      EXPECT_TRUE(now == old_text || now == new_text)
          << Where() << what << " is neither the old nor the new content (" << now.size() << " bytes)";
    }
  }

  // Must stay ahead of paper_ and modrinth_: members are built in order of declaration, and both
  // take ca_ in the constructor.
  testing::TestCA ca_;
  testing::FakePaperMC paper_;
  testing::FakeModrinth modrinth_;
  testing::TempDir data_;
  testing::TempDir scratch_;
  std::string server_;
  std::string catalog_jar_;
  std::string world_zip_;
  Tree world_tree_;
  std::unique_ptr<testing::Subprocess> panel_;
  int port_ = 0;
  uint64_t seed_ = 0;
  int rounds_ = 0;
  int round_ = 0;
  std::string op_;
  std::mt19937_64 rng_;
  // What the work of the running round expects.
  std::string old_text_, new_text_;
  // old_tree_ is taken anew by each restore, whereas base_tree_ is read once, right after the base
  // backup, and stays fixed for the whole test.
  Tree old_tree_;
  Tree base_tree_;
  std::string base_backup_;
  std::string fresh_;
};

std::vector<CrashConsistency::Work> CrashConsistency::Works() {
  std::vector<Work> w;
  w.push_back({"config save",
               [this] {
                 // The whole config is fetched and sent back with one field changed, so the other
                 // settings survive the save. The round number makes the new name differ from the
                 // one before.
                 Json c = testing::HttpRequest(port_, "GET", "/api/config").json();
                 old_text_ = c.value("serverName", "");
                 new_text_ = "Round " + std::to_string(round_);
                 c["serverName"] = new_text_;
                 return Request{.target = "/api/config", .body = c.dump()};
               },
               [this](int answered) {
                 // Asked from the restarted panel, so the answer shows what it loaded from disk
                 // and not what the killed process held in memory.
                 ExpectOldOrNew(testing::HttpRequest(port_, "GET", "/api/config").json().value("serverName", ""),
                                old_text_, new_text_, answered, "the server name");
               }});
  w.push_back({"state save",
               [this] {
                 Json policy = testing::HttpRequest(port_, "GET", "/api/pro/workspace").json()["policy"];
                 old_text_ = policy.dump();
                 // Steps through 1 to 30 and wraps: 0 gives 1, 29 gives 30, 30 gives 1. The result
                 // differs from the value it came from, so old and new policy can be told apart.
                 policy["keepBackups"] = int(policy.value("keepBackups", 0)) % 30 + 1;
                 new_text_ = policy.dump();
                 return Request{.method = "PUT", .target = "/api/pro/workspace", .body = new_text_};
               },
               [this](int answered) {
                 ExpectOldOrNew(testing::HttpRequest(port_, "GET", "/api/pro/workspace").json()["policy"].dump(),
                                old_text_, new_text_, answered, "the operations policy");
               }});
  w.push_back({"backup",
               [] { return Request{.target = "/api/backups/create", .body = R"({"label":"crash"})"}; },
               [this](int answered) {
                 // Without a 200 there is nothing to add, since CheckCommon has already verified
                 // each archive that is listed.
                 if (answered != 200) return;
                 Result<std::vector<BackupInfo>> list = ListBackups(data_.Sub("backups"));
                 // Two means the base archive and the new one. The round loop deletes the extras
                 // after each round.
                 EXPECT_TRUE(list.ok() && list->size() >= 2) << Where() << "the answered backup is missing";
               }});
  w.push_back({"restore",
               [this] {
                 // Something the backup does not hold, so that old and new differ.
                 WriteTestFile(server_ + "/world/round.dat", Noise(rng_, 64 << 10));
                 WriteTestFile(server_ + "/server.properties", "motd=round " + std::to_string(round_) + "\n");
                 // Read after both writes above, so that it is the exact state the restore starts
                 // from.
                 old_tree_ = ReadTree(server_);
                 return Request{.target = "/api/backups/restore", .body = Json{{"name", base_backup_}}.dump()};
               },
               [this](int answered) {
                 const Tree now = ReadTree(server_);
                 const Tree& restored = base_tree_;
                 if (answered == 200) {
                   // The maps are compared whole, so files that other works added since the base
                   // backup, such as plugins/upload.jar, must be gone as well as round.dat.
                   EXPECT_TRUE(now == restored) << Where() << "the server folder is not the restored one after a 200";
                 } else {
                   EXPECT_TRUE(now == old_tree_ || now == restored)
                       << Where() << "the server folder is neither wholly old nor wholly restored";
                 }
               }});
  w.push_back({"plugin upload",
               [this] {
                 // The marker stands for a missing file, so "not there yet" is also a valid old
                 // state. It cannot be mistaken for an upload, which begins with PK.
                 old_text_ = ReadFile(server_ + "/plugins/upload.jar").value_or("(none)");
                 new_text_ = "PK\x03\x04" + Noise(rng_, 384 << 10);
                 return Request{.target = "/api/plugins/upload",
                                .body = PluginForm("upload.jar", new_text_),
                                .type = "multipart/form-data; boundary=XBOUNDARYX"};
               },
               [this](int answered) {
                 ExpectOldOrNew(ReadFile(server_ + "/plugins/upload.jar").value_or("(none)"), old_text_, new_text_,
                                answered, "plugins/upload.jar");
               }});
  w.push_back({"catalog install",
               [this] {
                 // Each round has to begin without the jar. If one were left from an earlier
                 // install, it would already equal the new content and the check would pass
                 // whatever the kill did.
                 RemoveFile(server_ + "/plugins/" + kCatalogFile).IgnoreError();
                 RemoveFile(server_ + "/.cobbleden/plugins.json").IgnoreError();
                 return Request{.target = "/api/plugins/catalog/install",
                                .body = Json{{"projectId", kProject}, {"title", "Crashy"}}.dump()};
               },
               [this](int answered) {
                 ExpectOldOrNew(ReadFile(server_ + "/plugins/" + kCatalogFile).value_or("(none)"), "(none)",
                                catalog_jar_, answered, kCatalogFile);
               }});
  w.push_back({"file save",
               [this] {
                 // Saving a file leaves a copy of the previous text in this folder, and at 300 KB
                 // each they would pile up over hundreds of rounds.
                 RemoveAll(server_ + "/.panel-history").IgnoreError();
                 old_text_ = ReadFile(server_ + "/config/a.yml").value_or("(none)");
                 // The round number comes first and a newline last, so a file cut short at any
                 // point differs from the full text. In round 10 that is 11 + 307200 + 1 = 307212
                 // bytes.
                 new_text_ = "edited: " + std::to_string(round_) + "\n" + std::string(300 << 10, 'x') + "\n";
                 return Request{.target = "/api/files/write",
                                .body = Json{{"path", "config/a.yml"}, {"content", new_text_}}.dump()};
               },
               [this](int answered) {
                 ExpectOldOrNew(ReadFile(server_ + "/config/a.yml").value_or("(none)"), old_text_, new_text_, answered,
                                "config/a.yml");
               }});
  w.push_back({"world import",
               [this] {
                 RemoveAll(server_ + "/imported").IgnoreError();
                 return Request{.target = "/api/pro/world/import?name=imported", .body = world_zip_,
                                .type = "application/zip"};
               },
               [this](int answered) {
                 Result<FileInfo> there = StatPath(server_ + "/imported");
                 // With no answer, a missing folder is the valid old state, because prepare
                 // removed it. Once the folder exists under its final name it must be complete,
                 // answered or not.
                 if (answered == 200 || (there.ok() && there->exists)) {
                   EXPECT_TRUE(ReadTree(server_ + "/imported") == world_tree_)
                       << Where() << "the imported world is not whole";
                 }
               }});
  w.push_back({"new server (Paper download)",
               [this] {
                 // A new path per round, new-12 in round 12, so no creation starts on the remains
                 // of an earlier one.
                 fresh_ = scratch_.Sub("new-" + std::to_string(round_));
                 return Request{.target = "/api/setup",
                                .body = Json{{"mode", "new"},
                                             {"serverDir", fresh_},
                                             {"serverName", "Fresh"},
                                             {"paperVersion", kVersion},
                                             {"acceptEula", true},
                                             {"port", 25565}}
                                            .dump()};
               },
               [this](int answered) {
                 const std::string jar = fresh_ + "/server.jar";
                 Result<FileInfo> there = StatPath(jar);
                 // A missing jar is fine without a 200, but a file called server.jar must hold the
                 // full download. Partial data is looked for separately, by its temporary names.
                 if (answered == 200 || (there.ok() && there->exists)) {
                   EXPECT_TRUE(ReadFile(jar).value_or("") == testing::FakePaperMC::JarBytes(kJarName, kJarSize))
                       << Where() << "server.jar is not the whole download";
                 }
                 // The owner tries again: a cut-off creation never blocks it.
                 Json config = testing::HttpRequest(port_, "GET", "/api/config").json();
                 // The config tells how far the creation got: if serverDir is not the new folder,
                 // the setup did not take hold and is repeated on the same path, over whatever the
                 // kill left there.
                 if (config["serverDir"] != fresh_) {
                   HttpResult again = Post("/api/setup", Json{{"mode", "new"},
                                                              {"serverDir", fresh_},
                                                              {"serverName", "Fresh"},
                                                              {"paperVersion", kVersion},
                                                              {"acceptEula", true},
                                                              {"port", 25565}});
                   EXPECT_EQ(again.status, 200) << Where() << "setup again: " << again.body;
                   // Fetched again because the setup just changed it; the older copy would put
                   // outdated settings back when it is posted below.
                   config = testing::HttpRequest(port_, "GET", "/api/config").json();
                 }
                 std::vector<std::string> leftovers;
                 // CheckCommon sees this folder just by name from its shallow scan of scratch_, so
                 // the inside is searched here, after the retry.
                 FindLeftovers(fresh_, true, &leftovers);
                 EXPECT_TRUE(leftovers.empty()) << Where() << "left behind: " << Join(leftovers, ", ");
                 // Back to the server folder of the other rounds.
                 config["serverDir"] = server_;
                 config["jarFile"] = "server.jar";
                 // The other works write to server_ directly, so the panel must be using that
                 // folder again before the next prepare. The new folder is deleted only once the
                 // config no longer points at it.
                 HttpResult back = Post("/api/config", config);
                 EXPECT_EQ(back.status, 200) << Where() << back.body;
                 RemoveAll(fresh_).IgnoreError();
               }});
  return w;
}

TEST_F(CrashConsistency, KilledAtRandomMomentsLeavesNothingHalfDone) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Installed before the base backup, so whatever it puts into the server folder belongs to both
  // the base archive and base_tree_.
  ASSERT_EQ(Post("/api/pro/bridge/install", Json{{"confirm", true}}).status, 200);
  HttpResult base = Post("/api/backups/create", Json{{"label", "base"}});
  ASSERT_EQ(base.status, 200) << base.body;
  base_backup_ = base.json()["name"];
  // Nothing may change the server folder between the backup and this read, or a correct restore
  // would no longer match the tree.
  base_tree_ = ReadTree(server_);

  std::vector<Work> works = Works();
  // How long each work takes when left alone: the kills fall within that
  // time (and a little past it).
  std::vector<std::chrono::microseconds> took;
  for (Work& w : works) {
    op_ = w.name;
    const Request r = w.prepare();
    // The clock starts after prepare, whose writes and requests are not part of the work being
    // killed.
    const auto t0 = std::chrono::steady_clock::now();
    HttpResult done = Call(r);
    took.push_back(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0));
    ASSERT_EQ(done.status, 200) << Where() << done.body;
    // Shows that the check accepts a normal run before it is used to judge kills, and for the new
    // server it also switches the panel back to server_.
    w.check(200);
    // EXPECT failures do not stop a test by themselves. Going on would build later rounds on a
    // state already known to be wrong.
    if (HasFatalFailure() || HasFailure()) return;
  }
  for (size_t i = 0; i < works.size(); i++) {
    std::cout << "  " << works[i].name << ": " << took[i].count() / 1000.0 << " ms undisturbed" << std::endl;
  }

  int answered_before_kill = 0;
  const auto started = std::chrono::steady_clock::now();
  for (round_ = 1; round_ <= rounds_; round_++) {
    Work& w = works[rng_() % works.size()];
    op_ = w.name;
    const Request r = w.prepare();
    // The pointer difference is the index into took, which was filled in the order of works. A
    // work of 8000 µs gives 8000 * 5 / 4 + 2000 = 12000, so the delay falls between 0 and 11999
    // µs. The added 2 ms also keeps the modulo below from dividing by zero.
    const auto span = took[&w - works.data()] * 5 / 4 + 2ms;
    const auto delay = std::chrono::microseconds(rng_() % uint64_t(span.count()));
    int answered = 0;
    {
      InFlight request(port_, r.method, r.target, r.body, r.type);
      std::this_thread::sleep_for(delay);
      // The kill must come before Join, which would otherwise wait for the work to finish. The
      // panel's death closes the connection and lets the request thread return.
      Kill();
      request.Join();
      answered = request.status();
    }
    if (answered) answered_before_kill++;
    ASSERT_NO_FATAL_FAILURE(Start());
    // Runs before the work's own check because that may change things: the new server check can
    // run a second setup and deletes its folder, which could hide what the kill left.
    ASSERT_NO_FATAL_FAILURE(CheckCommon());
    w.check(answered);
    if (HasFailure()) return;
    // The backups folder keeps only the base archive between rounds.
    for (const BackupInfo& b : ListBackups(data_.Sub("backups")).value_or(std::vector<BackupInfo>{})) {
      // Keeps the verification of listed backups from growing with the number of rounds.
      // base_backup_ must survive, since each restore names it.
      if (b.name != base_backup_) RemoveFile(data_.Sub("backups/" + b.name)).IgnoreError();
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "crash consistency: " << rounds_ << " rounds in " << seconds << " s (seed " << seed_ << "), "
            << answered_before_kill << " answered before the kill" << std::endl;
}

}  // namespace
}  // namespace cobbleden
