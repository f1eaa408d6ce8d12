/*
 * Exercises the file helpers against the real Windows file system. The fixture gives each of its
 * tests a new temporary directory, and the tests write below it, then read the result back through
 * ReadFile, StatPath or ListDir. Two tests hold the target open through a raw handle to see how
 * WriteFileDurably copes when it cannot replace the file at once.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "base/dir_list.h"
#include "base/file_util.h"
#include "platform/file_sync.h"
#include "platform/staging.h"
#include "platform/win32_util.h"

namespace cobbleden {
namespace {

class FileUtilWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::string> dir = MakeTempDir("cobbleden-test-");
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
    // directory.
    ASSERT_TRUE(dir.ok()) << dir.status().message();
    dir_ = *dir;
  }
  void TearDown() override { RemoveAll(dir_).IgnoreError(); }
  std::string dir_;
};

TEST(PathsWin32Test, DriveFormsAreAbsolute) {
  for (const char* p : {"C:/x", "C:\\x", "/x", "//server/share"}) EXPECT_TRUE(IsAbsPath(p)) << p;
  // "C:x" is relative to the current directory of drive C, and in "x/C:/y" the drive form is not
  // at the start.
  for (const char* p : {"x", "C:x", "", "x/C:/y"}) EXPECT_FALSE(IsAbsPath(p)) << p;
  EXPECT_EQ(JoinPath("C:/Servers", "world"), "C:/Servers/world");
}

TEST_F(FileUtilWin32Test, NonAsciiNamesRoundTrip) {
  const std::string folder = JoinPath(dir_, "Welt über 世界");
  ASSERT_TRUE(MakeDirs(JoinPath(folder, "région"), 0755).ok());
  const std::string file = JoinPath(folder, "ñame ü.txt");
  ASSERT_TRUE(WriteFileDurably(file, "héllo").ok());
  EXPECT_EQ(ReadFile(file).value_or(""), "héllo");
  Result<std::vector<DirEntry>> entries = ListDir(folder);
  ASSERT_TRUE(entries.ok());
  // Only the subfolder and the file: a leftover temporary would be a third entry. "r" is byte 0x72
  // and "ñ" starts with 0xC3, so the folder sorts first.
  ASSERT_EQ(entries->size(), 2u);
  // In byte order of the UTF-8 names.
  EXPECT_EQ((*entries)[0].name, "région");
  EXPECT_TRUE((*entries)[0].is_dir);
  EXPECT_EQ((*entries)[1].name, "ñame ü.txt");
  Result<FileInfo> info = StatPath(file);
  ASSERT_TRUE(info.ok());
  EXPECT_TRUE(info->exists && info->is_regular);
  // Bytes, not characters: "é" takes two bytes in UTF-8, so "héllo" is 6 long.
  EXPECT_EQ(info->size, 6u);
  // A missing path is a successful result with exists false, not an error.
  EXPECT_FALSE(StatPath(JoinPath(folder, "missing")).value().exists);
}

TEST_F(FileUtilWin32Test, LongPathsWork) {
  // Goes past the classic MAX_PATH limit of 260 characters while each single name stays short, at
  // 25.
  std::string deep = dir_;
  while (deep.size() < 300) deep = JoinPath(deep, "a-rather-long-folder-name");
  ASSERT_TRUE(MakeDirs(deep, 0755).ok());
  const std::string file = JoinPath(deep, "level.dat");
  ASSERT_TRUE(WriteFileDurably(file, "x").ok());
  EXPECT_EQ(ReadFile(file).value_or(""), "x");
  EXPECT_TRUE(RemoveAll(JoinPath(dir_, "a-rather-long-folder-name")).ok());
}

TEST_F(FileUtilWin32Test, DurableWriteReplacesAndLeavesNoTemporary) {
  const std::string file = JoinPath(dir_, "config.json");
  ASSERT_TRUE(WriteFileDurably(file, "one").ok());
  ASSERT_TRUE(WriteFileDurably(file, "two").ok());
  EXPECT_EQ(ReadFile(file).value_or(""), "two");
  EXPECT_FALSE(StatPath(file + ".tmp").value().exists);
}

TEST_F(FileUtilWin32Test, RenameOverAHeldFileWaitsBrieflyThenSucceeds) {
  const std::string target = JoinPath(dir_, "server.jar");
  ASSERT_TRUE(WriteFileDurably(target, "old").ok());
  // Another program holds the target open without sharing deletion.
  HANDLE h = CreateFileW(platform::win32::WidePath(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // WriteFileDurably starts while the handle is still open, so it has to outlast about 200 ms of
  // refusals to succeed.
  std::thread release([h] {
    Sleep(200);
    CloseHandle(h);
  });
  Status s = WriteFileDurably(target, "new");
  // A std::thread destroyed while still joinable ends the process, so the join comes before the
  // checks.
  release.join();
  EXPECT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(ReadFile(target).value_or(""), "new");
}

TEST_F(FileUtilWin32Test, RenameOverAFileHeldForLongFailsCleanly) {
  const std::string target = JoinPath(dir_, "world.zip");
  ASSERT_TRUE(WriteFileDurably(target, "old").ok());
  HANDLE h = CreateFileW(platform::win32::WidePath(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The handle stays open for the whole call, so the write has to give up by itself.
  Status s = WriteFileDurably(target, "new");
  CloseHandle(h);
  EXPECT_FALSE(s.ok());
  // The failed write must leave the old content whole and take its temporary away.
  EXPECT_EQ(ReadFile(target).value_or(""), "old");
  EXPECT_FALSE(StatPath(target + ".tmp").value().exists);
}

TEST_F(FileUtilWin32Test, StagingCreatesUniqueNewFiles) {
  Result<std::string> a = platform::MakeUniqueDir(dir_, ".panel-restore-", 0700);
  Result<std::string> b = platform::MakeUniqueDir(dir_, ".panel-restore-", 0700);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  Result<platform::NewFile> f = platform::NewFile::Create(JoinPath(*a, "ü.dat"), 0644);
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f->Write("data").ok());
  ASSERT_TRUE(f->Close().ok());
  // Create must refuse a name that is already there instead of opening or emptying the file.
  EXPECT_FALSE(platform::NewFile::Create(JoinPath(*a, "ü.dat"), 0644).ok());
}

TEST_F(FileUtilWin32Test, FlushingATreeCoversReadOnlyFilesAndKeepsTheirFlag) {
  const std::string file = JoinPath(JoinPath(dir_, "plugins"), "locked.jar");
  ASSERT_TRUE(MakeDirs(DirName(file), 0755).ok());
  ASSERT_TRUE(WriteFileDurably(file, "jar").ok());
  // Windows refuses write access to a read-only file, and flushing a file needs such access, so
  // this file is the hard case for the sync.
  ASSERT_TRUE(ChangeMode(file, 0444).ok());
  Status synced = platform::SyncFileSystemOf(dir_);
  EXPECT_TRUE(synced.ok()) << synced.message();
  EXPECT_EQ(StatPath(file).value().mode, 0444u);
  // Windows does not delete read-only files by default, so the file is made writable before
  // TearDown.
  ASSERT_TRUE(ChangeMode(file, 0644).ok());
}

}  // namespace
}  // namespace cobbleden
