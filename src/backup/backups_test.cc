// Archives end to end: what the writer stores, what the reader and restore
// accept, and how hostile or damaged archives are refused without touching
// the target folder.
#include "backup/backups.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>

#include "backup/deflate.h"
#include "backup/zip_reader.h"
#include "backup/zip_writer.h"
#include "base/dir_list.h"
#include "base/file_util.h"
#include "base/strings.h"

namespace cobbleden {
namespace {

// Info-ZIP's unzip reads our archives as an independent second reader. A
// machine without it skips the check, except under CI, where it must be.
void ExpectUnzipAccepts(const std::string& archive) {
  if (system("command -v unzip >/dev/null 2>&1") != 0) {
    if (getenv("CI")) ADD_FAILURE() << "unzip is missing, and CI is set";
    return;
  }
  // The -t option makes unzip check the data of the entries without extracting them, and exit
  // status 0 means it found nothing to complain of. The single quotes hold only while the path
  // itself contains no single quote.
  EXPECT_EQ(system(("unzip -tq '" + archive + "' >/dev/null").c_str()), 0) << archive;
}

// A temporary folder that lives as long as the object, since the destructor removes it with all
// its content. Tests declare one Dir for each role, so that anything left beside a target folder
// can be told apart from the target itself.
class Dir {
 public:
  Dir() : path_(MakeTempDir("cobbleden-backup-test-").value()) {}
  ~Dir() { RemoveAll(path_).IgnoreError(); }
  // Joins text only. Nothing is created or checked, so rel may have several components or name
  // something that does not exist yet.
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes a test file and creates its parent folders first. A failed ASSERT here returns from this
// helper alone, and the calling test carries on with the failure recorded.
void Put(const std::string& path, const std::string& data, mode_t mode = 0644) {
  ASSERT_TRUE(MakeDirs(DirName(path)).ok());
  ASSERT_TRUE(WriteFileDurably(path, data, mode).ok());
  // A mode given at creation can be narrowed by the process umask, so it is set again here to be
  // exact. The tests compare modes and also use 0 to make a file unreadable.
  chmod(path.c_str(), mode);
}

// Every file and folder below root with its mode and content ("<dir>" for
// folders, "-> target" for links).
std::map<std::string, std::string> Tree(const std::string& root, const std::string& rel = "") {
  std::map<std::string, std::string> out;
  const std::string dir = rel.empty() ? root : root + "/" + rel;
  Result<std::vector<DirEntry>> entries = ListDir(dir);
  // A folder that cannot be listed yields an empty map, so it looks the same as an empty one to a
  // caller comparing two trees.
  if (!entries.ok()) return out;
  for (const DirEntry& entry : *entries) {
    const std::string& n = entry.name;
    const std::string r = rel.empty() ? n : rel + "/" + n;
    const std::string p = root + "/" + r;
    struct stat st {};
    // lstat describes a link itself instead of what it points to. With stat, a link to a folder
    // would be walked as if it were part of the tree.
    lstat(p.c_str(), &st);
    // The mask keeps the setuid, setgid and sticky bits next to the permissions, so a restored
    // file that still had one would show, as "4755 " instead of "755 ".
    std::string mode = StrFormat("%o ", st.st_mode & 07777);
    if (S_ISDIR(st.st_mode)) {
      out[r] = mode + "<dir>";
      auto sub = Tree(root, r);
      out.insert(sub.begin(), sub.end());
    } else if (S_ISLNK(st.st_mode)) {
      char buf[4096];
      ssize_t len = readlink(p.c_str(), buf, sizeof buf);
      // readlink adds no terminating zero and returns -1 on failure, so the string is built from
      // the length, with a failure giving an empty target.
      out[r] = "-> " + std::string(buf, size_t(std::max<ssize_t>(len, 0)));
    } else {
      out[r] = mode + ReadFile(p).value_or("?");
    }
  }
  return out;
}

// The same seed gives the same bytes on each run, because the output of std::mt19937 is fixed by
// the C++ standard. Failures can therefore be repeated.
std::string Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(rng());
  return s;
}

// Region-file-like data: incompressible stretches padded with zeros.
std::string Padded(size_t n, uint32_t seed) {
  std::string s;
  uint32_t k = seed;
  while (s.size() < n) {
    uint32_t stretch_seed = k++;
    // Each stretch starts on a 4096-byte boundary and holds 1500 to 3999 random bytes. Seed 1
    // gives 1500 + 7919 % 2500 = 1919 bytes, followed by 2177 zeros up to the boundary.
    s += Random(1500 + (stretch_seed * 7919) % 2500, stretch_seed);
    // The padding is 97 to 2596 bytes long, so it falls on both sides of the 512-byte minimum from
    // which the deflater codes a zero run by itself.
    s.append(4096 - s.size() % 4096, '\0');
  }
  s.resize(n);
  return s;
}

std::string Text(size_t n) {
  std::string s;
  // The two counters repeat together after 60 * 17 = 1020 lines, which makes this highly
  // compressible. The cut to n bytes may fall in the middle of a line.
  for (int i = 0; s.size() < n; i++) s += StrFormat("[12:00:%02d INFO]: Player%d joined the game\n", i % 60, i % 17);
  s.resize(n);
  return s;
}

TEST(BackupLabelTest, SanitisesAndDefaults) {
  EXPECT_EQ(BackupLabel("my backup/1"), "my-backup-1");
  EXPECT_EQ(BackupLabel(""), "manual");
  EXPECT_EQ(BackupLabel("pre-restore"), "pre-restore");
  EXPECT_EQ(BackupLabel("\xC3\xA9t\xC3\xA9_1"), "-t-_1");  // one "-" per character
  const std::string name = BackupFileName(Now(), "x");
  EXPECT_TRUE(EndsWith(name, "-x.zip")) << name;
  // The digits depend on the clock, so only the length is compared: 25 characters of time plus the
  // 6 of "-x.zip" make 31.
  EXPECT_EQ(name.size(), std::string("YYYYMMDD-hhmmss.nnnnnnnnn-x.zip").size()) << name;
}

// Follows one folder through backup, verification, listing and restore. The source mixes files
// that must come back unchanged with an empty folder, a link and a pipe that must not be archived
// at all.
TEST(BackupTest, RoundTripKeepsContentModesAndTimes) {
  Dir src, dest;
  // Pieces of every kind, files that span several pieces, and empty ones.
  const std::map<std::string, std::string> files = {
      {"server.properties", "motd=hello\n"},
      {"empty.txt", ""},
      {"world/region/r.0.0.mca", Padded(kDeflatePiece * 2 + 12345, 1)},
      {"plugins/Random.jar", Random(kDeflatePiece + 77, 2)},
      {"logs/latest.log", Text(kDeflatePiece + 999)},
      {"world/zeros.dat", std::string(300000, '\0')},
      {"caf\xC3\xA9/n\xC3\xBA.yml", "a: 1\n"},
  };
  for (const auto& [rel, data] : files) Put(src / rel, data);
  chmod((src / "server.properties").c_str(), 0600);
  chmod((src / "plugins/Random.jar").c_str(), 04755);  // setuid is stored, never restored
  // UTIME_OMIT leaves the access time alone, and only the modification time is set. A fixed time
  // in the past cannot be confused with the time at which the archive or the restored file was
  // written.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
  utimensat(AT_FDCWD, (src / "logs/latest.log").c_str(), times, 0);
  ASSERT_EQ(mkdir((src / "empty-folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/etc", (src / "link-out").c_str()), 0);
  ASSERT_EQ(mkfifo((src / "pipe").c_str(), 0644), 0);  // would block a naive backup

  Result<BackupInfo> made = CreateBackup(src.path(), dest.path(), "round trip");
  ASSERT_TRUE(made.ok()) << made.status().message();
  EXPECT_TRUE(EndsWith(made->name, "-round-trip.zip"));
  const std::string archive = dest / made->name;
  EXPECT_EQ(made->size, int64_t(StatPath(archive)->size));
  EXPECT_TRUE(VerifyArchive(archive).ok());

  auto reader = ZipReader::Open(archive);
  ASSERT_TRUE(reader.ok());
  std::vector<std::string> names;
  for (const auto& e : (*reader)->entries()) names.push_back(e.name);
  // Walk order: depth-first, names in byte order; no folders, links or pipes.
  EXPECT_EQ(names, (std::vector<std::string>{"caf\xC3\xA9/n\xC3\xBA.yml", "empty.txt", "logs/latest.log",
                                             "plugins/Random.jar", "server.properties", "world/region/r.0.0.mca",
                                             "world/zeros.dat"}));
  for (const auto& e : (*reader)->entries()) {
    if (e.name == "logs/latest.log") {
      EXPECT_EQ(e.modified, FromTimespec(1600000000, 0));
    }
    if (e.name == "server.properties") {
      EXPECT_EQ(e.mode, 0600u);
    }
    // Method 8 is Deflate, and it is expected even for the random jar and the empty file. Data
    // that does not shrink goes into stored blocks inside a Deflate stream, so no entry needs the
    // zip format's own stored method, 0.
    EXPECT_EQ(e.method, 8) << e.name;
  }

  ExpectUnzipAccepts(archive);

  Dir target;
  // The target starts with a file that the archive lacks, which shows that a restore replaces the
  // folder's content and does not merge into it.
  Put(target / "old/stale.txt", "gone after restore");
  ASSERT_TRUE(RestoreBackup(target.path(), archive).ok());
  auto tree = Tree(target.path());
  // Tree puts the mode and a space before the content, so the text after the first space is
  // compared: "644 a: 1\n" becomes "a: 1\n".
  for (const auto& [rel, data] : files) EXPECT_EQ(tree[rel].substr(tree[rel].find(' ') + 1), data) << rel;
  EXPECT_EQ(tree["server.properties"], "600 motd=hello\n");
  EXPECT_EQ(tree["plugins/Random.jar"].substr(0, 4), "755 ");
  EXPECT_EQ(tree.count("old/stale.txt"), 0u);
  EXPECT_EQ(tree.count("empty-folder"), 0u);
  EXPECT_EQ(tree.count("link-out"), 0u);
  EXPECT_EQ(StatPath(target / "logs/latest.log")->modified, FromTimespec(1600000000, 0));
  // No staging or replaced folder is left beside the target.
  EXPECT_FALSE(StatPath(DirName(target.path()) + "/." + BaseName(target.path()) + ".panel-restore")->exists);
  // These are the two sibling names used during a restore: for a target "server" they are
  // ".server.panel-restore" for staging and ".server.panel-replaced" for the previous content.
  EXPECT_FALSE(StatPath(DirName(target.path()) + "/." + BaseName(target.path()) + ".panel-replaced")->exists);
}

// With the backup folder inside the server folder, a backup must skip earlier archives as well as
// the one being written, and a restore must carry the archives over while it replaces everything
// else.
TEST(BackupTest, DestinationInsideSourceIsNotArchivedAndSurvivesRestore) {
  Dir src;
  Put(src / "a.txt", "a");
  Result<BackupInfo> first = CreateBackup(src.path(), src / "backups", "");
  ASSERT_TRUE(first.ok()) << first.status().message();
  EXPECT_TRUE(EndsWith(first->name, "-manual.zip"));
  Result<BackupInfo> second = CreateBackup(src.path(), src / "backups", "again");
  ASSERT_TRUE(second.ok());
  auto reader = ZipReader::Open(src / ("backups/" + second->name));
  ASSERT_TRUE(reader.ok());
  // By now the source holds a.txt and the first archive, so a single entry shows that the backup
  // folder was left out.
  ASSERT_EQ((*reader)->entries().size(), 1u);
  EXPECT_EQ((*reader)->entries()[0].name, "a.txt");

  Put(src / "b.txt", "b");
  ASSERT_TRUE(RestoreBackup(src.path(), src / ("backups/" + second->name)).ok());
  EXPECT_FALSE(StatPath(src / "b.txt")->exists);
  // The archives themselves are still there.
  EXPECT_EQ(ListBackups(src / "backups")->size(), 2u);
}

TEST(BackupTest, FailureLeavesNoArchiveAndLeftoversAreCleanedUp) {
  Dir src, dest;
  EXPECT_EQ(CreateBackup("", dest.path(), "x").status().message(), "server folder is not configured");
  Put(src / "secret.txt", "x", 0);
  if (geteuid() != 0) {  // root reads anything
    EXPECT_FALSE(CreateBackup(src.path(), dest.path(), "x").ok());
    EXPECT_TRUE(ListBackups(dest.path())->empty());
  }
  Put(dest / "20240101-000000.000000000-x.zip.panel-partial", "half");
  Put(dest / "keep.zip", "not ours to judge");
  // The partial file is not listed, while keep.zip is, although its name has no time stamp.
  EXPECT_EQ(ListBackups(dest.path())->size(), 1u);
  RemoveLeftoverArchives(dest.path());
  EXPECT_FALSE(StatPath(dest / "20240101-000000.000000000-x.zip.panel-partial")->exists);
  EXPECT_TRUE(StatPath(dest / "keep.zip")->exists);
  // A backup folder that does not exist yet counts as an empty list and not as an error.
  EXPECT_TRUE(ListBackups(dest / "missing")->empty());
}

// Every list of archives (plain, verified, plugin snapshots) shows only
// plain files: links, to an archive, a folder or nothing, are left out.
TEST(BackupTest, ListLeavesOutLinks) {
  Dir src, dest;
  Put(src / "a.txt", "a");
  Result<BackupInfo> made = CreateBackup(src.path(), dest.path(), "real");
  ASSERT_TRUE(made.ok()) << made.status().message();
  ASSERT_EQ(symlink((dest / made->name).c_str(), (dest / "link.zip").c_str()), 0);
  ASSERT_EQ(symlink(src.path().c_str(), (dest / "folder.zip").c_str()), 0);
  ASSERT_EQ(symlink((dest / "missing").c_str(), (dest / "dangling.zip").c_str()), 0);
  Result<std::vector<BackupInfo>> list = ListBackups(dest.path());
  ASSERT_TRUE(list.ok()) << list.status().message();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].name, made->name);
}

TEST(BackupTest, InterruptedSwapIsUndoneAtStart) {
  Dir parent;
  const std::string target = parent / "server";
  // Sets up the moment after the target was moved aside and before the staged content took its
  // place: no "server" folder exists, only its previous content and an unfinished staging folder.
  // Recovery must put the former back and drop the latter.
  Put(parent / ".server.panel-replaced/world.dat", "previous");
  Put(parent / ".server.panel-restore/half.dat", "half");
  RecoverInterruptedRestore(target);
  EXPECT_EQ(ReadFile(target + "/world.dat").value_or(""), "previous");
  EXPECT_FALSE(StatPath(parent / ".server.panel-restore")->exists);
}

// A restore from an archive folder inside the target moves that folder
// through the staging folder during the swap. Killed there, the next
// start puts the previous content back and the archives with it.
TEST(BackupTest, ArchivesInsideTheTargetSurviveARestoreKilledMidSwap) {
  for (const char* step : {"kept-moved", "target-moved"}) {
    SCOPED_TRACE(step);
    Dir parent;
    const std::string target = parent / "server";
    Put(target + "/world.dat", "backed up");
    Result<BackupInfo> made = CreateBackup(target, target + "/backups", "x");
    ASSERT_TRUE(made.ok()) << made.status().message();
    const std::string archive = target + "/backups/" + made->name;
    const std::string bytes = ReadFile(archive).value();
    // Changes the file after the backup, so the checks below can tell the recovered state ("played
    // since") from a completed restore ("backed up").
    Put(target + "/world.dat", "played since");

    StopRestoreAtForTesting(step);
    Status stopped = RestoreBackup(target, archive);
    // The stop point outlives the call, so it is cleared at once, before the ASSERT below can
    // leave the test. Otherwise the final restore in this round, or one in a later test, would
    // stop there too.
    StopRestoreAtForTesting("");
    ASSERT_FALSE(stopped.ok());

    std::vector<CleanupNote> notes;
    RecoverInterruptedRestore(target, &notes);
    for (const CleanupNote& n : notes) EXPECT_FALSE(n.failed) << n.text;
    EXPECT_EQ(ReadFile(archive).value_or("(gone)"), bytes);
    EXPECT_EQ(ReadFile(target + "/world.dat").value_or(""), "played since");
    std::vector<std::string> left;
    const std::vector<DirEntry> entries = ListDir(parent.path()).value();
    for (const DirEntry& e : entries) left.push_back(e.name);
    // Only the server folder may remain in the parent, so neither the staging folder nor the
    // replaced one outlives recovery.
    EXPECT_EQ(left, std::vector<std::string>{"server"});

    // The archive restores as ever afterwards.
    ASSERT_TRUE(RestoreBackup(target, archive).ok());
    EXPECT_EQ(ReadFile(target + "/world.dat").value_or(""), "backed up");
    EXPECT_EQ(ReadFile(archive).value_or("(gone)"), bytes);
  }
}

// Writes an archive entry by entry with minizip, for archives our writer
// would never make.
class RawZip {
 public:
  explicit RawZip(const std::string& path) : zf_(zipOpen64(path.c_str(), 0)) {}
  ~RawZip() { Close(); }
  // Stored entry; crc and size may lie.
  void Add(const std::string& name, const std::string& data, uint32_t unix_mode = 0100644,
           std::optional<uint32_t> crc = std::nullopt, std::optional<uint64_t> size = std::nullopt) {
    zip_fileinfo info{};
    // The date sits in the upper 16 bits in MS-DOS form: year from bit 25, month from bit 21, day
    // from bit 16. Month and day count from 1, so zeros there would be no real date.
    info.dosDate = (44u << 25) | (1u << 21) | (1u << 16);
    // Zip keeps the Unix mode in the upper 16 bits of the external attributes, including the file
    // type: 0100644 is a plain file, 0120777 a link, 040755 a folder.
    info.external_fa = uLong(unix_mode) << 16;
    // Method 0 stores the bytes as they are, and raw mode (the 1 before the window bits) makes
    // minizip take the size and CRC-32 from the caller at close. The 3 in the version field marks
    // the entry as made on Unix, so its attributes are read as a Unix mode.
    ASSERT_EQ(zipOpenNewFileInZip4_64(zf_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1,
                                      -MAX_WBITS, 8, 0, nullptr, 0, (3u << 8) | 20, 0, 0),
              ZIP_OK);
    zipWriteInFileInZip(zf_, data.data(), unsigned(data.size()));
    // Without overrides the true length and checksum are recorded. An override changes only the
    // record and not the data: size 3 for "hello" still leaves five bytes in the archive.
    zipCloseFileInZipRaw64(zf_, size.value_or(data.size()), crc.value_or(Crc32(0, data)));
  }
  // zipClose writes the central directory, so the file is no complete archive before this has run.
  // That is why the tests put each RawZip in a block of its own. Clearing zf_ lets the destructor
  // call this again without effect.
  void Close() {
    if (zf_) zipClose(zf_, nullptr);
    zf_ = nullptr;
  }

 private:
  zipFile zf_;
};

// Each case must be refused with its exact message and leave the target as it was. In the first
// case a harmless entry comes before the bad one, so a restore that wrote entries into the target
// as it met them would be noticed.
TEST(RestoreTest, HostileAndDamagedArchivesChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(RawZip&)> build;
    std::string error;  // expected message, or its start
  };
  const std::vector<Case> cases = {
      {"parent folder", [](RawZip& z) { z.Add("ok.txt", "x"); z.Add("../evil.txt", "x"); },
       "backup contains unsafe path: ../evil.txt"},
      {"nested escape", [](RawZip& z) { z.Add("a/../../evil.txt", "x"); },
       "backup contains unsafe path: a/../../evil.txt"},
      {"absolute", [](RawZip& z) { z.Add("/tmp/evil.txt", "x"); }, "backup contains unsafe path: /tmp/evil.txt"},
      {"drive", [](RawZip& z) { z.Add("C:/evil.txt", "x"); }, "backup contains unsafe path: C:/evil.txt"},
      {"backslashes", [](RawZip& z) { z.Add("..\\evil.txt", "x"); }, "backup contains unsafe path: ..\\evil.txt"},
      {"duplicate", [](RawZip& z) { z.Add("a.txt", "1"); z.Add("a.txt", "2"); },
       "backup contains duplicate entry: a.txt"},
      {"bad crc", [](RawZip& z) { z.Add("a.txt", "hello", 0100644, 12345u); }, "zip: checksum error in a.txt"},
      {"size lies", [](RawZip& z) { z.Add("a.txt", "hello", 0100644, std::nullopt, 3u); },
       "zip: a.txt does not have the size the archive records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dir work, target;
    Put(target / "world/level.dat", "precious");
    const auto before = Tree(target.path());
    {
      RawZip z(work / "bad.zip");
      c.build(z);
    }
    Status s = RestoreBackup(target.path(), work / "bad.zip");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message(), c.error);
    EXPECT_EQ(Tree(target.path()), before);
    EXPECT_EQ(Tree(work.path()).size(), 1u);  // nothing beside the target either
  }
}

// Little-endian field patches for crafted archives.
void Patch32(std::string& bytes, size_t at, uint32_t v) {
  // The lowest byte goes first: Patch32(z, 22, 4) writes 04 00 00 00 at offsets 22 to 25. The four
  // bytes must already exist, as the string is not extended.
  for (int i = 0; i < 4; i++) bytes[at + size_t(i)] = char(v >> (8 * i));
}

// Where a central directory record for name starts.
size_t CentralRecord(const std::string& bytes, const std::string& name, size_t from = 0) {
  size_t at = from;
  while ((at = bytes.find("PK\x01\x02", at)) != std::string::npos) {
    // The fixed part of a directory record is 46 bytes long and the name follows it. Only the
    // first name.size() bytes are compared, so a longer name with the same beginning would match
    // as well.
    if (bytes.compare(at + 46, name.size(), name) == 0) return at;
    at += 4;
  }
  ADD_FAILURE() << "no central record for " << name;
  return 0;
}

TEST(RestoreTest, DisagreeingOrOverlappingEntriesAreRefusedBeforeWriting) {
  // Two stored entries of the same content: a.txt's local header at 0
  // (name at 30), b.txt's after it.
  Dir work;
  {
    RawZip z(work / "good.zip");
    z.Add("a.txt", "hello");
    z.Add("b.txt", "hello");
  }
  const std::string good = ReadFile(work / "good.zip").value();
  // A local header has 30 fixed bytes, followed here by a 5-byte name and 5 bytes of data, so
  // b.txt's header starts at 40. The check below fails if minizip ever adds an extra field or a
  // trailing descriptor.
  const size_t b_local = 30 + 5 + 5;
  ASSERT_EQ(good.compare(b_local, 4, "PK\x03\x04"), 0);
  // An archive whose a.txt data holds a whole, valid local header of b.txt.
  std::string inner;
  {
    RawZip z(work / "inner.zip");
    z.Add("b.txt", "world");
  }
  // The first 40 bytes are b.txt's header, name and data; the directory behind them is cut off.
  inner = ReadFile(work / "inner.zip").value().substr(0, b_local);
  {
    RawZip z(work / "nested.zip");
    z.Add("a.txt", inner);
    z.Add("b.txt", "world");
  }
  const std::string nested = ReadFile(work / "nested.zip").value();

  const std::string disagree = "zip: the local header of a.txt does not match the archive's directory";
  struct Case {
    const char* what;
    std::function<void(std::string&)> patch;
    std::string error;
  };
  // The first five cases change only a.txt's local header and leave the directory alone. The
  // offsets are those of the zip format: method at 8, CRC-32 at 14, compressed size at 18, full
  // size at 22, name at 30.
  const std::vector<Case> cases = {
      {"another name", [](std::string& z) { z[30] = 'c'; }, disagree},
      {"another method", [](std::string& z) { z[8] = 8; }, disagree},
      {"another CRC-32", [](std::string& z) { z[14] ^= 1; }, disagree},
      {"another size", [](std::string& z) { Patch32(z, 22, 4); }, disagree},
      {"another compressed size", [](std::string& z) { Patch32(z, 18, 4); }, disagree},
      {"two records share one header",
       [](std::string& z) {
         // b.txt's record points at a.txt's header, renamed to match.
         Patch32(z, CentralRecord(z, "b.txt") + 42, 0);
         // The shared header must carry the name b.txt, or the name check would refuse the archive
         // before the overlap is looked at.
         z[30] = 'b';
         // a.txt's record is renamed for the same reason. This has to come last: once renamed, it
         // would be the first record CentralRecord finds for b.txt, and the offset patch would hit
         // the wrong one.
         z.replace(CentralRecord(z, "a.txt") + 46, 1, "b");
       },
       "zip: entries b.txt and b.txt overlap"},
      {"one entry inside another",
       [&](std::string& z) {
         z = nested;
         // Offset 35 is where a.txt's data begins, and the copy of b.txt's header there is valid
         // in itself. Both entries then end at byte 75, so the overlap is the only thing wrong.
         Patch32(z, CentralRecord(z, "b.txt", z.find("PK\x01\x02")) + 42, 30 + 5);
       },
       "zip: entries a.txt and b.txt overlap"},
      {"one entry inside another, and nowhere else",
       [&](std::string& z) {
         // As above, with b.txt's own header and data cut out.
         z = nested;
         // The end record is 22 bytes long when the archive has no comment, and it holds the
         // directory's offset at byte 16.
         const size_t end_record = z.size() - 22;
         const uint32_t directory = uint32_t(uint8_t(z[end_record + 16])) | uint32_t(uint8_t(z[end_record + 17])) << 8;
         // b.txt's own entry is the 40 bytes right before the directory, the same length as
         // b_local. Cutting it moves the directory from 115 to 75, while the entries still claim
         // 75 + 40 = 115 bytes.
         z.erase(directory - b_local, b_local);
         Patch32(z, end_record - b_local + 16, directory - uint32_t(b_local));
         Patch32(z, CentralRecord(z, "b.txt", z.find("PK\x01\x02")) + 42, 30 + 5);
       },
       "zip: entries overlap (the archive is smaller than its entries)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dir target;
    Put(target / "world/level.dat", "precious");
    const auto before = Tree(target.path());
    // Each case patches a fresh copy, so no change carries over to the next one.
    std::string bytes = good;
    c.patch(bytes);
    Put(work / "bad.zip", bytes);
    EXPECT_EQ(VerifyArchive(work / "bad.zip").message(), c.error);
    Status s = RestoreBackup(target.path(), work / "bad.zip");
    EXPECT_EQ(s.message(), c.error);
    EXPECT_EQ(Tree(target.path()), before);
  }
  // Unpatched, both archives are fine.
  EXPECT_TRUE(VerifyArchive(work / "good.zip").ok());
  EXPECT_TRUE(VerifyArchive(work / "nested.zip").ok());
}

// An archive of one entry holding the raw Deflate stream of `data` while
// declaring `declared` bytes (with the CRC-32 of that many bytes of data).
void WriteLyingArchive(const std::string& path, const std::string& data, uint64_t declared) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ZipWriter zip(fd, path);
  ASSERT_TRUE(zip.Open().ok());
  ZipEntryHeader h;
  h.name = "a.bin";
  // Room for zip64 sizes in the local header whatever the size, as the
  // writer gives files near 4 GiB: the directory then records small sizes
  // in its fixed fields only, and the archive is still sound.
  h.large = true;
  ASSERT_TRUE(zip.BeginEntry(h).ok());
  PieceDeflater d;
  std::string raw;
  // The piece is both whole and last, which gives one finished stream. The buffer may be larger
  // than the result, so only the first n bytes are written.
  const size_t n = d.Compress(data, true, true, &raw);
  ASSERT_TRUE(zip.WriteRaw(std::string_view(raw.data(), n)).ok());
  // substr stops at the end of the data. Declaring 1000 of 3000000 bytes gives the checksum of the
  // first 1000, and declaring more than there is gives that of all the data. The size is then the
  // only false record.
  ASSERT_TRUE(zip.EndEntry(declared, Crc32(0, std::string_view(data).substr(0, declared))).ok());
  ASSERT_TRUE(zip.Finish().ok());
  close(fd);
}

TEST(RestoreTest, ArchiveLargerThanTheFreeSpaceIsRefusedBeforeWriting) {
  Dir work, target;
  Put(target / "world/level.dat", "precious");
  const auto before = Tree(target.path());
  // A few bytes that claim to unpack to 4 PB.
  WriteLyingArchive(work / "bomb.zip", "tiny", uint64_t(1) << 52);
  Status s = RestoreBackup(target.path(), work / "bomb.zip");
  EXPECT_EQ(s.code(), Code::kConflict);
  // 2^52 bytes are 4503599627370496, or 4503599627.4 MB at a million bytes each. Only the start of
  // the message is compared, because the rest is not the same on every machine.
  EXPECT_TRUE(StartsWith(s.message(), "not enough free space to restore: the backup unpacks to 4503599627.4 MB, "))
      << s.message();
  EXPECT_EQ(Tree(target.path()), before);
  EXPECT_EQ(Tree(work.path()).size(), 1u);
}

TEST(ZipReaderTest, NeverHandsOnMoreThanAnEntryDeclares) {
  // 3 MB of zeros deflate to a few kilobytes; the entry declares 1000 bytes.
  Dir work;
  WriteLyingArchive(work / "bomb.zip", std::string(3000000, '\0'), 1000);
  Result<std::unique_ptr<ZipReader>> reader = ZipReader::Open(work / "bomb.zip");
  ASSERT_TRUE(reader.ok()) << reader.status().message();
  class Counter : public ZipEntrySink {
   public:
    // The count lives outside the sink, since the sink is handed over to the reader and cannot be
    // asked afterwards.
    explicit Counter(uint64_t* n) : n_(n) {}
    Status Write(std::string_view data) override {
      *n_ += data.size();
      return Status::Ok();
    }
    Status Finish() override { return Status::Ok(); }

   private:
    uint64_t* n_;
  };
  // Both ways must stop at the declared size. BufferInflater fails when its output does not fit
  // the room it was given, and StreamInflater checks its running total before it calls the sink,
  // so the first chunk beyond 1000 bytes is not passed on.
  for (uint64_t hold_limit : {uint64_t(4) << 20, uint64_t(0)}) {  // inflated whole, then streamed
    SCOPED_TRACE(hold_limit);
    uint64_t written = 0;
    ZipReadOptions options;
    options.hold_limit = hold_limit;
    Status s = (*reader)->ReadFiles(
        [&](const ZipEntryInfo&) -> Result<std::unique_ptr<ZipEntrySink>> {
          return std::unique_ptr<ZipEntrySink>(std::make_unique<Counter>(&written));
        },
        options);
    EXPECT_EQ(s.message(), "zip: a.bin does not have the size the archive records");
    EXPECT_LE(written, 1000u);
  }
}

TEST(RestoreTest, LinksBecomeFilesAndSpecialBitsAreDropped) {
  Dir work, target;
  {
    RawZip z(work / "a.zip");
    z.Add("link", "/etc/passwd", 0120777);
    // 0106755 is a plain file with the setuid and setgid bits and permissions 755; only the
    // permissions may reach the disk.
    z.Add("tool.sh", "#!/bin/sh\n", 0106755);
    z.Add("dir/", "", 040755);
  }
  ASSERT_TRUE(RestoreBackup(target.path(), work / "a.zip").ok());
  auto tree = Tree(target.path());
  // A plain file holding the link's text, never a link.
  EXPECT_EQ(tree["link"].substr(tree["link"].find(' ')), " /etc/passwd");
  EXPECT_EQ(tree["tool.sh"], "755 #!/bin/sh\n");
  EXPECT_EQ(tree["dir"], "755 <dir>");
}

TEST(VerifyTest, EmptyAndDamagedArchives) {
  Dir work;
  { RawZip z(work / "empty.zip"); }
  // Closing at once leaves an archive with an end record and no entries. That is refused, while an
  // archive with nothing but a folder entry passes below.
  EXPECT_EQ(VerifyArchive(work / "empty.zip").message(), "backup contains no files");
  {
    RawZip z(work / "folders.zip");
    z.Add("a/", "", 040755);
  }
  EXPECT_TRUE(VerifyArchive(work / "folders.zip").ok());
  Put(work / "junk.zip", "not a zip at all");
  EXPECT_EQ(VerifyArchive(work / "junk.zip").message(), "zip: not a valid zip file");
  EXPECT_EQ(VerifyArchive(work / "missing.zip").code(), Code::kNotFound);

  // A flipped byte inside compressed data is caught.
  Dir src, dest;
  Put(src / "log.txt", Text(200000));
  Result<BackupInfo> made = CreateBackup(src.path(), dest.path(), "x");
  ASSERT_TRUE(made.ok());
  std::string bytes = ReadFile(dest / made->name).value();
  // A third of the way in lies well past the short header and far before the directory at the end,
  // so the change hits compressed data. It may surface as invalid data, a wrong size or a wrong
  // checksum, so only the "zip: " prefix is checked.
  bytes[bytes.size() / 3] ^= 0x55;
  Put(work / "flipped.zip", bytes);
  Status s = VerifyArchive(work / "flipped.zip");
  EXPECT_FALSE(s.ok());
  EXPECT_TRUE(StartsWith(s.message(), "zip: ")) << s.message();
}

// The plain end record counts entries in 16 bits. 65546 entries would wrap to 10 there, so the
// true count has to come from the zip64 records.
TEST(ZipWriterTest, MoreThan65535EntriesGetZip64EndRecords) {
  Dir work;
  const std::string path = work / "many.zip";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  {
    ZipWriter zip(fd, path);
    ASSERT_TRUE(zip.Open().ok());
    PieceDeflater d;
    std::string empty;
    // Even no input gives a few bytes, because a Deflate stream needs a final block. It is
    // compressed once and reused for each entry, with size 0 and CRC-32 0, the checksum of no
    // bytes.
    const size_t n = d.Compress("", true, true, &empty);
    for (int i = 0; i < 65536 + 10; i++) {
      ZipEntryHeader h;
      h.name = StrFormat("f/%d", i);
      ASSERT_TRUE(zip.BeginEntry(h).ok());
      ASSERT_TRUE(zip.WriteRaw(std::string_view(empty.data(), n)).ok());
      ASSERT_TRUE(zip.EndEntry(0, 0).ok());
    }
    ASSERT_TRUE(zip.Finish().ok());
  }
  close(fd);
  Result<std::unique_ptr<ZipReader>> reader = ZipReader::Open(path);
  ASSERT_TRUE(reader.ok()) << reader.status().message();
  EXPECT_EQ((*reader)->entries().size(), 65546u);
  EXPECT_EQ((*reader)->entries().back().name, "f/65545");
  ExpectUnzipAccepts(path);
}

TEST(DeflateTest, PiecesJoinIntoOneStream) {
  // Each kind of data, cut into pieces, inflates back to itself.
  for (const std::string& data : {Padded(3 * 1000000, 7), Random(2500000, 8), Text(2200000), std::string(1, 'x')}) {
    // One deflater serves all pieces. It starts each one afresh, so no piece refers back to an
    // earlier one, and those before the last end on a byte boundary so that they can simply be
    // appended.
    PieceDeflater d;
    std::string stream, buf;
    const size_t piece = 1000000;
    for (size_t off = 0; off < data.size(); off += piece) {
      std::string_view in = std::string_view(data).substr(off, piece);
      // With >= a length that is an exact multiple ends on its last full piece: 3000000 bytes
      // finish at offset 2000000, and no empty piece follows.
      const bool last = off + piece >= data.size();
      // Only the one-byte input is a single piece and counts as whole. The longer ones take the
      // path for joined pieces.
      size_t n = d.Compress(in, off == 0 && last, last, &buf);
      stream.append(buf.data(), n);
    }
    std::string out(data.size(), '\0');
    BufferInflater inflater;
    // Inflate succeeds only if the stream fills the output exactly and is used up to its last
    // byte, so a piece that ended the stream early would fail here.
    EXPECT_TRUE(inflater.Inflate(stream, out.data(), out.size(), "x").ok());
    EXPECT_EQ(out, data);
  }
  // Padded data keeps its payload stored and its zero runs coded.
  PieceDeflater d;
  std::string buf;
  PieceMethod method;
  const std::string padded = Padded(2000000, 3);
  size_t n = d.Compress(padded, true, true, &buf, &method);
  // The trial skips the long zero runs and sees almost only random bytes, so its ratio is above
  // the limit for storing. Counting the zeros would make the data look compressible.
  EXPECT_EQ(method, PieceMethod::kStoredWithRuns);
  EXPECT_LT(n, padded.size());
  EXPECT_EQ(Crc32Combine(Crc32(0, "ab"), Crc32(0, "cd"), 2), Crc32(0, "abcd"));
  // A second part longer than 2 GiB (beyond a 32-bit length).
  const uint64_t zeros = (uint64_t(1) << 31) + 3;
  const std::string mib(1 << 20, '\0');
  uint32_t whole = Crc32(0, "ab"), part = 0;
  // Feeds the same zeros to both checksums in runs of 1 MiB, 2048 full ones and a last one of 3
  // bytes. One continues from "ab" and the other starts from nothing.
  for (uint64_t left = zeros; left > 0;) {
    std::string_view run(mib.data(), size_t(std::min<uint64_t>(left, mib.size())));
    whole = Crc32(whole, run);
    part = Crc32(part, run);
    left -= run.size();
  }
  // Crc32Combine takes this length in steps of 2^30: two steps leave 3 bytes, and only that last
  // call brings in the second checksum.
  EXPECT_EQ(Crc32Combine(Crc32(0, "ab"), part, zeros), whole);
}

}  // namespace
}  // namespace cobbleden
