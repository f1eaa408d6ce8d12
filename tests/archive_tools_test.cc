// Archives made by the ZIP tools owners use (Info-ZIP, 7-Zip, bsdtar,
// Python's zipfile, jar), each written to a file and, where the tool can,
// to a pipe: restore, verification and world import take each of them
// byte for byte or refuse it with a reason the owner can act on, leaving
// the folder they would change as it was. And the other way round: every
// one of those tools reads the panel's own archives, names, times and
// permission bits included.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

#include "backup/backups.h"
#include "backup/zip_reader.h"
#include "base/file_util.h"
#include "base/strings.h"
#include "ops/verified_backup.h"
#include "ops/world_import.h"
#include "support/ci.h"
#include "support/panel_harness.h"

namespace cobbleden {
namespace archive_tools_test {

constexpr char kFixtures[] = COBBLEDEN_SOURCE_DIR "/tests/fixtures";
// A name outside ASCII, stored as UTF-8.
constexpr char kUnicodeName[] = "na\xc3\xafve caf\xc3\xa9.txt";

class TempDir {
 public:
  TempDir() : path_(MakeTempDir("cobbleden-archive-tools-").value()) {}
  ~TempDir() { RemoveAll(path_).IgnoreError(); }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Ran {
  int code = -1;
  std::string out;
};

// Runs a shell command with a UTF-8 locale; standard error joins the output.
Ran RunShell(const std::string& command) {
  Ran r;
  FILE* p = popen(("LC_ALL=C.UTF-8 LANG=C.UTF-8 " + command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

void Put(const std::string& path, const std::string& data, mode_t mode, time_t mtime) {
  ASSERT_TRUE(MakeDirs(DirName(path), 0755).ok());
  ASSERT_TRUE(WriteFileDurably(path, data, mode).ok());
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  const struct timeval times[2] = {{mtime, 0}, {mtime, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

// A small world: a few KB in all, compressible and not, a file only its
// owner may read, and a name outside ASCII. Times on even seconds, which
// DOS times hold exactly.
void MakeWorld(const std::string& dir) {
  std::string region;
  for (int i = 0; region.size() < 6000; i++) region += StrFormat("chunk %d stone dirt grass\n", i);
  std::string noise;
  uint32_t x = 12345;
  for (int i = 0; i < 1500; i++) noise += char((x = x * 1103515245 + 12345) >> 16);
  Put(dir + "/level.dat", "level-data", 0644, 1700000000);
  Put(dir + "/region/r.0.0.mca", region, 0644, 1700000002);
  Put(dir + "/data/raids.dat", noise, 0600, 1700000004);
  Put(dir + "/" + kUnicodeName, "caf\xc3\xa9\n", 0640, 1700000006);
}

// Kinds of archive the fixture script makes: accepted (no error) or
// refused with exactly this text.
struct Kind {
  const char* name;
  const char* error;
};

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"infozip", nullptr},
      {"infozip-pipe", nullptr},
      {"infozip-password", kZipPasswordProtected},
      {"7z-deflate", nullptr},
      {"7z-store", nullptr},
      {"7z-deflate64", kZipDeflate64},
      {"7z-aes", kZipPasswordProtected},
      {"bsdtar", nullptr},
      {"bsdtar-pipe", nullptr},
      {"bsdtar-zip64", nullptr},
      {"jar", nullptr},
      {"python-stored", nullptr},
      {"python-deflated", nullptr},
      {"python-stream", nullptr},
      {"python-zip64", nullptr},
      {"python-stream-zip64", nullptr},
  };
  return kinds;
}

TEST(ArchiveTools, ArchivesOfEveryToolAreTakenWholeOrRefusedWithAReason) {
  TempDir work;
  const std::string world = work / "world";
  MakeWorld(world);
  const auto source = testing::FolderSnapshot(world);
  const Ran made = RunShell("python3 " + Quote(std::string(kFixtures) + "/tool_zips.py") + " " + Quote(world) + " " +
                       Quote(work / "zips"));
  ASSERT_EQ(made.code, 0) << made.out;
  if (made.out.find("missing ") != std::string::npos) SKIP_OR_FAIL_IN_CI("ZIP tools are not installed: " << made.out);
  if (RunShell("command -v unzip").code != 0) SKIP_OR_FAIL_IN_CI("unzip is not installed");

  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    const std::string archive = work / ("zips/" + std::string(kind.name) + ".zip");
    ASSERT_TRUE(StatPath(archive)->exists);
    // Mainstream readers agree with the verdict.
    if (!kind.error) {
      const Ran tested = RunShell("unzip -tq " + Quote(archive));
      EXPECT_EQ(tested.code, 0) << tested.out;
    }

    const Status verified = VerifyBackup(archive);
    if (kind.error) {
      EXPECT_EQ(verified.message(), kind.error);
    } else {
      EXPECT_TRUE(verified.ok()) << verified.message();
    }

    // Restore replaces the target's content, or leaves it as it was.
    TempDir target;
    Put(target / "server.properties", "motd=mine\n", 0644, 1700000000);
    const auto before = testing::FolderSnapshot(target.path());
    const Status restored = RestoreBackup(target.path(), archive);
    if (kind.error) {
      EXPECT_EQ(restored.message(), kind.error);
      EXPECT_EQ(testing::FolderSnapshot(target.path()), before);
    } else {
      ASSERT_TRUE(restored.ok()) << restored.message();
      EXPECT_EQ(testing::FolderSnapshot(target.path()), source);
    }

    // World import makes the world folder, or nothing.
    TempDir server;
    Put(server / "server.properties", "level-name=world\n", 0644, 1700000000);
    const auto server_before = testing::FolderSnapshot(server.path());
    const Status imported = ImportWorldZip(server.path(), "imported", archive);
    if (kind.error) {
      EXPECT_EQ(imported.message(), kind.error);
      EXPECT_EQ(testing::FolderSnapshot(server.path()), server_before);
    } else {
      ASSERT_TRUE(imported.ok()) << imported.message();
      EXPECT_EQ(testing::FolderSnapshot(server / "imported"), source);
    }
  }
}

TEST(ArchiveTools, EveryToolReadsOurArchives) {
  TempDir work;
  const std::string world = work / "world";
  MakeWorld(world);
  for (const char* tool : {"unzip", "7z", "bsdtar", "jar", "python3"}) {
    if (RunShell(std::string("command -v ") + tool).code != 0) SKIP_OR_FAIL_IN_CI(tool << " is not installed");
  }
  Result<BackupInfo> made = CreateBackup(world, work / "backups", "tools");
  ASSERT_TRUE(made.ok()) << made.status().message();
  const std::string archive = Quote(work / ("backups/" + made->name));

  // Each tool checks every entry and names the non-ASCII one as it is.
  struct Check {
    std::string command;
    std::string shows;  // text its output must hold
  };
  const std::vector<Check> checks = {
      {"unzip -t " + archive, std::string("testing: ") + kUnicodeName},
      {"7z t " + archive, "Everything is Ok"},
      {"7z l -slt " + archive, std::string("Path = ") + kUnicodeName},
      {"bsdtar -tvf " + archive, kUnicodeName},
      {"jar tf " + archive, kUnicodeName},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(c.command);
    const Ran r = RunShell(c.command);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
  }
  // bsdtar takes the permission bits from the archive.
  const Ran listed = RunShell("bsdtar -tvf " + archive);
  EXPECT_NE(listed.out.find("-rw------- "), std::string::npos) << listed.out;

  // Python's zipfile: every CRC-32, and each entry's name, permission bits
  // and time (DOS time, local) as the file has them.
  const std::string script =
      "import os, sys, time, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "bad = z.testzip()\n"
      "assert bad is None, bad\n"
      "names = sorted(i.filename for i in z.infolist())\n"
      "files = sorted(os.path.relpath(os.path.join(r, f), sys.argv[2]) for r, _, fs in os.walk(sys.argv[2]) for f in fs)\n"
      "assert names == files, (names, files)\n"
      "for i in z.infolist():\n"
      "    st = os.stat(os.path.join(sys.argv[2], i.filename))\n"
      "    assert i.external_attr >> 16 == st.st_mode, (i.filename, oct(i.external_attr >> 16), oct(st.st_mode))\n"
      "    assert i.date_time == time.localtime(st.st_mtime)[:6], (i.filename, i.date_time)\n"
      "print('checked', len(names))\n";
  ASSERT_TRUE(WriteFileDurably(work / "check.py", script, 0644).ok());
  const Ran py = RunShell("python3 " + Quote(work / "check.py") + " " + archive + " " + Quote(world));
  EXPECT_EQ(py.code, 0) << py.out;
  EXPECT_NE(py.out.find("checked 4"), std::string::npos) << py.out;
}

}  // namespace archive_tools_test
}  // namespace cobbleden
