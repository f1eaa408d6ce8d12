#include "backup/backups.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "backup/zip_reader.h"
#include "base/dir_list.h"
#include "base/file_util.h"
#include "base/folder_walk.h"
#include "base/strings.h"
#include "platform/disk_space.h"
#include "platform/file_io.h"
#include "platform/file_names.h"
#include "platform/file_sync.h"
#include "platform/path_compare.h"

namespace cobbleden {

namespace {

// Suffix of an archive being written; never listed, removed at start-up.
constexpr std::string_view kPartialSuffix = ".panel-partial";
// Siblings of a folder being restored: the extracted tree before the swap,
// and the previous content between the two renames of the swap.
constexpr std::string_view kStagingSuffix = ".panel-restore";
constexpr std::string_view kReplacedSuffix = ".panel-replaced";
// Beside them while the swap runs, when the archive's own folder lies
// inside the target: that folder's path inside the target. It spends the
// swap inside the staging folder, and a start-up clean-up after a killed
// restore must put it back before it removes the staging folder.
constexpr std::string_view kKeptRecordSuffix = ".panel-restore-kept";

// Tests only: the step at which restores stop dead, as a killed panel would.
std::mutex stop_mu;
std::string stop_at;  // guarded by stop_mu

bool StopHere(std::string_view step) {
  std::lock_guard lock(stop_mu);
  return !stop_at.empty() && stop_at == step;
}

std::string Sibling(const std::string& target, std::string_view suffix) {
  return JoinPath(DirName(target), "." + BaseName(target) + std::string(suffix));
}

// Depth-first walk in name order, collecting regular files.
class TreeWalker {
 public:
  TreeWalker(std::string root, std::string skip_prefix, std::vector<ArchiveSource>* out)
      : root_(std::move(root)), skip_prefix_(std::move(skip_prefix)), out_(out) {}

  Status Walk(const std::string& dir, const std::string& rel, int depth = 0) {
    TRY(guard_.Enter(dir, depth));  // no folder twice (a bind mount of a parent)
    ASSIGN_OR_RETURN(std::vector<DirEntry> entries, ListDir(dir));
    for (const DirEntry& entry : entries) {
      const std::string& n = entry.name;
      const std::string path = dir == "/" ? "/" + n : dir + "/" + n;
      if (!skip_prefix_.empty() && StartsWith(path + "/", skip_prefix_)) continue;
      ASSIGN_OR_RETURN(FileInfo st, StatPath(path, false));
      if (!st.exists) continue;  // removed while walking
      const std::string name = rel.empty() ? n : rel + "/" + n;
      if (st.is_dir) {
        TRY(Walk(path, name, depth + 1));
      } else if (st.is_regular) {
        // Links are skipped, and so are pipes, sockets and devices, whose
        // "content" would block the backup or never end.
        ArchiveSource f;
        f.path = path;
        f.name = name;
        f.size = st.size;
        f.mode = st.mode;
        f.modified = st.modified;
        out_->push_back(std::move(f));
      }
    }
    return Status::Ok();
  }

 private:
  const std::string root_;
  const std::string skip_prefix_;
  std::vector<ArchiveSource>* out_;
  FolderWalkGuard guard_;
};

Status CloseFd(int fd, const std::string& path) { return platform::CloseFile(fd, path); }

// An existing folder's real location (links resolved), or the path as given.
std::string RealOrSame(const std::string& path) { return RealPath(path).value_or(path); }

}  // namespace

void WriteJson(JsonWriter& w, const BackupInfo& b) {
  w.BeginObject();
  w.Field("name", b.name);
  w.Field("size", static_cast<long long>(b.size));
  w.Field("modified", FormatRFC3339(b.modified));
  w.EndObject();
}

void WriteJson(JsonWriter& w, const std::vector<BackupInfo>& list) {
  w.BeginArray();
  for (const auto& b : list) WriteJson(w, b);
  w.EndArray();
}

std::string BackupLabel(std::string_view label) {
  std::string out;
  for (size_t i = 0; i < label.size();) {
    unsigned char c = static_cast<unsigned char>(label[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      out.push_back(char(c));
      i++;
      continue;
    }
    out.push_back('-');
    // One "-" per character: skip the continuation bytes of a UTF-8
    // sequence.
    size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
    size_t k = 1;
    while (k < len && i + k < label.size() && (static_cast<unsigned char>(label[i + k]) & 0xC0) == 0x80) k++;
    i += (k == len) ? len : 1;
  }
  return out.empty() ? "manual" : out;
}

std::string BackupFileName(WallTime t, std::string_view label) {
  return FormatLocal(t, "%Y%m%d-%H%M%S") + "." + FractionDigits(t, 9) + "-" + BackupLabel(label) + ".zip";
}

Result<BackupInfo> CreateBackup(const std::string& source, const std::string& dest_dir,
                                std::string_view label, const ArchiveWriteOptions& options) {
  if (IsBlank(source)) return InternalError("server folder is not configured");
  TRY(MakeDirs(dest_dir, 0755));
  const std::string name = BackupFileName(Now(), label);
  const std::string final_path = JoinPath(dest_dir, name);
  const std::string temp_path = final_path + std::string(kPartialSuffix);

  Result<int> opened = platform::OpenFile(temp_path, platform::OpenMode::kCreateTruncate, 0666);
  if (!opened.ok()) return InternalError(opened.status().message());
  int fd = *opened;
  auto discard = [&](Status s) {
    if (fd >= 0) platform::CloseFile(fd, temp_path).IgnoreError();
    RemoveFile(temp_path).IgnoreError();
    return s;
  };

  Result<std::string> src_abs = AbsPath(source);
  if (!src_abs.ok()) return discard(src_abs.status());
  Result<std::string> dest_abs = AbsPath(dest_dir);
  if (!dest_abs.ok()) return discard(dest_abs.status());

  // The root is examined following a link, so a server folder that is
  // itself a link is backed up; links below it are not followed.
  std::string root = *src_abs;
  Result<FileInfo> st = StatPath(root, true);
  if (!st.ok()) return discard(st.status());
  if (!st->exists) return discard(SysError("lstat", root, ENOENT));
  if (!st->is_dir) return discard(InternalError("readdir " + root + ": not a directory"));
  ProgressStep(options.progress, "Listing files");
  std::vector<ArchiveSource> files;
  TreeWalker walker(root, *dest_abs + "/", &files);
  Status walked = walker.Walk(root, "");
  if (!walked.ok()) return discard(walked);

  uint64_t total = 0;
  for (const ArchiveSource& f : files) total += f.size;
  ProgressStep(options.progress, "Compressing files", "bytes", total);
  Status written = WriteArchive(fd, temp_path, files, options);
  ProgressStep(options.progress, "Writing to disk");
  if (!written.ok()) return discard(written);
  if (Status synced = platform::SyncFile(fd, temp_path); !synced.ok()) return discard(synced);
  Status closed = CloseFd(fd, temp_path);
  fd = -1;
  if (!closed.ok()) return discard(closed);
  Status renamed = RenamePath(temp_path, final_path);
  if (!renamed.ok()) return discard(renamed);
  FsyncDir(dest_dir).IgnoreError();

  ASSIGN_OR_RETURN(FileInfo info, StatPath(final_path, false));
  return BackupInfo{name, int64_t(info.size), info.modified};
}

namespace {

bool ArchiveFileName(std::string_view name) {
  constexpr std::string_view kNotInAName("/\\:\0", 4);  // folder parts, drives, the end of a C string
  return !name.empty() && name != "." && name != ".." && name.find_first_of(kNotInAName) == std::string_view::npos &&
         EndsWith(ToLower(name), ".zip");
}

// The archive's file information when it is one the list shows: only
// plain files, since a link could lead anywhere (out of the folder, to a
// folder or to a device) and a listed archive must be one the panel wrote.
std::optional<FileInfo> ListedArchive(const std::string& dir, std::string_view name) {
  if (!ArchiveFileName(name)) return std::nullopt;
  Result<FileInfo> info = StatPath(JoinPath(dir, std::string(name)), /*follow=*/false);
  if (!info.ok() || !info->exists || !info->is_regular) return std::nullopt;
  return *info;
}

}  // namespace

Result<std::vector<BackupInfo>> ListBackups(const std::string& dir) {
  std::vector<BackupInfo> out;
  Result<std::vector<DirEntry>> entries = ListDir(dir);
  if (!entries.ok()) {
    if (entries.status().code() == Code::kNotFound) return out;
    return entries.status();
  }
  for (const DirEntry& entry : *entries) {
    const std::string& n = entry.name;
    std::optional<FileInfo> info = ListedArchive(dir, n);
    if (!info) continue;
    out.push_back(BackupInfo{n, int64_t(info->size), info->modified});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const BackupInfo& a, const BackupInfo& b) { return a.modified > b.modified; });
  return out;
}

Result<std::string> ListedArchivePath(const std::string& dir, std::string_view name) {
  const std::string path = JoinPath(dir, std::string(name));
  if (!ListedArchive(dir, name)) return NotFoundError(SysError("stat", path, ENOENT).message());
  return path;
}

namespace {

// Where one archive entry goes, relative to the target ("" for the target
// itself), or an error when the name would leave the target. Both "/" and
// "\" separate folders, so an archive made on any system is read alike.
Result<std::string> EntryPath(const std::string& name) {
  std::string n = name;
  std::replace(n.begin(), n.end(), '\\', '/');
  const bool drive = n.size() >= 2 && n[1] == ':' && ((n[0] >= 'a' && n[0] <= 'z') || (n[0] >= 'A' && n[0] <= 'Z'));
  const bool absolute = StartsWith(n, "/") || drive;
  const std::string clean = CleanPath(n);
  if (absolute || clean == ".." || StartsWith(clean, "../")) {
    return InvalidError("backup contains unsafe path: " + name);
  }
  // A name this host would take for a device or trim to another name.
  if (clean != ".") {
    for (const std::string& element : Split(clean, "/")) {
      if (!platform::HostAllowsName(element)) return InvalidError("backup contains unsafe path: " + name);
    }
  }
  return clean == "." ? std::string() : clean;
}

// Writes one extracted file inside the staging folder.
class FileSink : public ZipEntrySink {
 public:
  FileSink(std::string path, int fd, WallTime modified)
      : path_(std::move(path)), fd_(fd), modified_(modified) {}
  ~FileSink() override {
    if (fd_ >= 0) platform::CloseFile(fd_, path_).IgnoreError();
  }
  Status Write(std::string_view data) override { return platform::WriteAll(fd_, path_, data); }
  Status Finish() override {
    if (modified_ != kZeroTime) {
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(modified_.time_since_epoch()).count();
      // The time is a nicety; the content is what counts.
      platform::SetModifiedTime(fd_, path_, int64_t(ns)).IgnoreError();
    }
    int fd = fd_;
    fd_ = -1;
    return CloseFd(fd, path_);
  }

 private:
  const std::string path_;
  int fd_;
  const WallTime modified_;
};

struct Extraction {
  std::string staging;
  std::string kept_rel;  // the archive's folder relative to the target, or ""
  std::vector<std::string> keep_current;  // names the target keeps as they are
  std::map<std::string, const ZipEntryInfo*> targets;  // relative path -> entry
};

bool Under(const std::string& rel, const std::string& top) {
  return !top.empty() && (rel == top || StartsWith(rel, top + "/"));
}

bool UnderKept(const Extraction& x, const std::string& rel) {
  if (Under(rel, x.kept_rel)) return true;
  for (const auto& name : x.keep_current) {
    if (Under(rel, name)) return true;
  }
  return false;
}

// Copies a file or a folder tree (links are left out), keeping modes and
// modification times. The copy must not exist yet.
Status CopyTree(const std::string& from, const std::string& to) {
  ASSIGN_OR_RETURN(FileInfo info, StatPath(from, false));
  if (!info.exists) return SysError("stat", from, ENOENT);
  if (info.is_dir) {
    TRY(MakeDir(to, 0700));
    ASSIGN_OR_RETURN(std::vector<DirEntry> entries, ListDir(from));
    for (const DirEntry& e : entries) TRY(CopyTree(from + "/" + e.name, to + "/" + e.name));
    return ChangeMode(to, info.mode & 0777);
  }
  if (!info.is_regular) return Status::Ok();
  ASSIGN_OR_RETURN(int in, platform::OpenFile(from, platform::OpenMode::kReadNoFollow));
  Result<int> out = platform::OpenFile(to, platform::OpenMode::kCreateExclusive, info.mode & 0777);
  if (!out.ok()) {
    platform::CloseFile(in, from).IgnoreError();
    return out.status();
  }
  FileSink sink(to, *out, info.modified);
  char buf[1 << 16];
  Status copied;
  for (;;) {
    Result<size_t> n = platform::ReadSome(in, from, buf, sizeof buf);
    if (!n.ok()) {
      copied = n.status();
      break;
    }
    if (*n == 0) break;
    copied = sink.Write(std::string_view(buf, *n));
    if (!copied.ok()) break;
  }
  platform::CloseFile(in, from).IgnoreError();
  Status finished = sink.Finish();
  return copied.ok() ? finished : copied;
}

// Refuses early when the files to extract, at the sizes the archive
// declares, would not fit beside the target. (The reader never writes more
// than an entry declares, so the declared total bounds what is written.)
Status CheckRoomToExtract(const Extraction& x, const std::string& dir) {
  uint64_t need = 0;
  for (const auto& [rel, e] : x.targets) need = e->size > UINT64_MAX - need ? UINT64_MAX : need + e->size;
  ASSIGN_OR_RETURN(uint64_t free, platform::FreeDiskBytes(dir));
  if (need <= free) return Status::Ok();
  auto mb = [](uint64_t n) { return StrFormat("%.1f MB", double(n) / 1e6); };
  return Status::Error(Code::kConflict,
                       "not enough free space to restore: the backup unpacks to " + mb(need) + ", " + mb(free) + " are free");
}

Status Extract(const ZipReader& reader, Extraction& x, Progress* progress) {
  ZipReadOptions read_options;
  read_options.progress = progress;
  std::map<const ZipEntryInfo*, std::string> rel_of;
  for (const auto& [rel, e] : x.targets) rel_of[e] = rel;

  Status files = reader.ReadFiles([&](const ZipEntryInfo& e) -> Result<std::unique_ptr<ZipEntrySink>> {
    auto it = rel_of.find(&e);
    if (it == rel_of.end()) return std::unique_ptr<ZipEntrySink>();  // skipped: read and checked only
    const std::string path = x.staging + "/" + it->second;
    TRY(MakeDirs(DirName(path), 0755));
    Result<int> fd = platform::OpenFile(path, platform::OpenMode::kCreateExclusive, e.mode & 0777);
    if (!fd.ok()) return InternalError(fd.status().message());
    return std::unique_ptr<ZipEntrySink>(std::make_unique<FileSink>(path, *fd, e.modified));
  }, read_options);
  TRY(files);

  // Folders last, deepest first, so that a read-only folder does not stop
  // its own content from being written.
  std::vector<std::pair<std::string, uint32_t>> dirs;
  for (const auto& e : reader.entries()) {
    if (!e.is_dir) continue;
    Result<std::string> rel = EntryPath(e.name);
    if (!rel.ok() || rel->empty() || UnderKept(x, *rel)) continue;
    dirs.emplace_back(*rel, e.mode & 0777);
  }
  for (const auto& [rel, mode] : dirs) TRY(MakeDirs(x.staging + "/" + rel, 0755));
  std::sort(dirs.begin(), dirs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [rel, mode] : dirs) {
    const std::string path = x.staging + "/" + rel;
    TRY(ChangeMode(path, mode));
  }
  return Status::Ok();
}

}  // namespace

Status RestoreBackup(const std::string& target, const std::string& archive_path, Progress* progress) {
  return RestoreBackupKeeping(target, archive_path, {}, progress);
}

Status RestoreBackupKeeping(const std::string& target_in, const std::string& archive_path,
                            const std::vector<std::string>& keep_current, Progress* progress) {
  ProgressStep(progress, "Checking the backup");
  ASSIGN_OR_RETURN(std::unique_ptr<ZipReader> reader, ZipReader::Open(archive_path));
  ASSIGN_OR_RETURN(std::string target_abs, AbsPath(target_in));

  Extraction x;
  for (const auto& name : keep_current) {
    if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos) {
      x.keep_current.push_back(name);
    }
  }
  std::set<std::string> dir_paths;
  for (const auto& e : reader->entries()) {
    ASSIGN_OR_RETURN(std::string rel, EntryPath(e.name));
    if (e.is_dir) {
      dir_paths.insert(rel);
      continue;
    }
    if (rel.empty()) return InvalidError("backup contains unsafe path: " + e.name);
    if (!x.targets.emplace(rel, &e).second) {
      return InvalidError("backup contains duplicate entry: " + e.name);
    }
  }
  for (const auto& d : dir_paths) {
    if (x.targets.count(d)) return InvalidError("backup contains duplicate entry: " + d);
  }

  // Work on the real folder when the target is a link to one.
  const std::string target = RealOrSame(target_abs);
  TRY(MakeDirs(DirName(target), 0755));
  ASSIGN_OR_RETURN(FileInfo current, StatPath(target, false));
  if (current.exists && !current.is_dir) return InternalError("restore " + target + ": not a directory");

  // The folder that holds the archive stays, when it lies inside the target.
  ASSIGN_OR_RETURN(std::string archive_abs, AbsPath(archive_path));
  const std::string archive_dir = RealOrSame(DirName(archive_abs));
  if (target != "/" && archive_dir.size() > target.size() && platform::PathWithin(target, archive_dir)) x.kept_rel = archive_dir.substr(target.size() + 1);
  for (auto it = x.targets.begin(); it != x.targets.end();) {
    it = UnderKept(x, it->first) ? x.targets.erase(it) : std::next(it);
  }

  TRY(CheckRoomToExtract(x, DirName(target)));

  x.staging = Sibling(target, kStagingSuffix);
  const std::string replaced = Sibling(target, kReplacedSuffix);
  TRY(RemoveAll(x.staging));
  TRY(MakeDir(x.staging, 0700));
  auto abandon = [&](Status s) {
    RemoveAll(x.staging).IgnoreError();
    return s;
  };

  uint64_t total = 0;
  for (const ZipEntryInfo& e : reader->entries()) total += e.is_dir ? 0 : e.size;
  ProgressStep(progress, "Unpacking files", "bytes", total);
  Status extracted = Extract(*reader, x, progress);
  if (!extracted.ok()) return abandon(extracted);
  for (const auto& name : x.keep_current) {
    if (!current.exists) break;
    Result<FileInfo> kept = StatPath(target + "/" + name, false);
    if (!kept.ok()) return abandon(kept.status());
    if (!kept->exists) continue;
    Status copied = CopyTree(target + "/" + name, x.staging + "/" + name);
    if (!copied.ok()) return abandon(copied);
  }
  if (Status moded = ChangeMode(x.staging, current.exists ? current.mode : 0755); !moded.ok()) {
    return abandon(moded);
  }
  // Everything extracted must be on disk before the old content goes.
  ProgressStep(progress, "Writing to disk");
  Status synced = platform::SyncFileSystemOf(x.staging);
  if (!synced.ok()) return abandon(synced);

  const std::string kept_from = x.kept_rel.empty() ? "" : target + "/" + x.kept_rel;
  const std::string kept_to = x.kept_rel.empty() ? "" : x.staging + "/" + x.kept_rel;
  const std::string kept_record = Sibling(target, kKeptRecordSuffix);
  if (!kept_from.empty()) {
    // Recorded first, so that a restore killed from here on finds its way
    // back at the next start (RecoverInterruptedRestore).
    Status made = WriteFileDurably(kept_record, x.kept_rel, 0600);
    if (made.ok()) made = MakeDirs(DirName(kept_to), 0755);
    if (made.ok()) made = RenamePath(kept_from, kept_to);
    if (!made.ok()) {
      RemoveFile(kept_record).IgnoreError();
      return abandon(made);
    }
    FsyncDir(DirName(kept_to)).IgnoreError();
    FsyncDir(DirName(kept_from)).IgnoreError();
  }
  if (StopHere("kept-moved")) return InternalError("restore stopped for testing");
  auto put_kept_back = [&] {
    if (kept_from.empty()) return;
    if (RenamePath(kept_to, kept_from).ok()) RemoveFile(kept_record).IgnoreError();
  };

  if (current.exists) {
    Status moved = RemoveAll(replaced);
    if (moved.ok()) moved = RenamePath(target, replaced);
    if (!moved.ok()) {
      put_kept_back();
      return abandon(moved);
    }
  }
  if (StopHere("target-moved")) return InternalError("restore stopped for testing");
  Status swapped = RenamePath(x.staging, target);
  if (!swapped.ok()) {
    if (current.exists) RenamePath(replaced, target).IgnoreError();
    put_kept_back();
    return abandon(swapped);
  }
  FsyncDir(DirName(target)).IgnoreError();
  if (!kept_from.empty()) RemoveFile(kept_record).IgnoreError();
  // The restore is complete; what is left of the old content is removed now
  // or, failing that, at the next start.
  if (current.exists) RemoveAll(replaced).IgnoreError();
  return Status::Ok();
}

namespace {

// Notes a repair, or the failure to make it.
void Note(std::vector<CleanupNote>* report, const Status& s, std::string done, std::string failed) {
  if (!report) return;
  if (s.ok()) {
    report->push_back(CleanupNote{std::move(done), false});
  } else {
    report->push_back(CleanupNote{failed + s.message(), true});
  }
}

}  // namespace

void RemoveLeftoverArchives(const std::string& dir, bool subfolders, std::vector<CleanupNote>* report) {
  Result<std::vector<DirEntry>> entries = ListDir(dir);
  if (!entries.ok()) {
    if (entries.status().code() != Code::kNotFound) {
      Note(report, entries.status(), "", "Could not look for unfinished backup archives: ");
    }
    return;
  }
  for (const DirEntry& entry : *entries) {
    const std::string path = JoinPath(dir, entry.name);
    if (EndsWith(entry.name, kPartialSuffix)) {
      Status removed = RemoveFile(path);
      Note(report, removed, "Removed an unfinished backup archive: " + path,
           "Could not remove an unfinished backup archive: ");
    } else if (subfolders && entry.is_dir) {
      RemoveLeftoverArchives(path, false, report);
    }
  }
}

void StopRestoreAtForTesting(std::string step) {
  std::lock_guard lock(stop_mu);
  stop_at = std::move(step);
}

void RecoverInterruptedRestore(const std::string& target_in, std::vector<CleanupNote>* report) {
  if (IsBlank(target_in)) return;
  Result<std::string> abs = AbsPath(target_in);
  if (!abs.ok()) return;
  const std::string target = RealOrSame(*abs);
  const std::string replaced = Sibling(target, kReplacedSuffix);
  Result<FileInfo> old = StatPath(replaced, false);
  if (old.ok() && old->exists) {
    Result<FileInfo> now = StatPath(target, false);
    if (now.ok() && !now->exists) {
      Status back = RenamePath(replaced, target);
      Note(report, back, "An interrupted backup restore was undone: " + target + " is back as it was",
           "Could not undo an interrupted backup restore: ");
    } else {
      Status removed = RemoveAll(replaced);
      Note(report, removed, "Finished an interrupted backup restore into " + target,
           "Could not finish an interrupted backup restore: ");
    }
  }
  const std::string staging = Sibling(target, kStagingSuffix);
  const std::string kept_record = Sibling(target, kKeptRecordSuffix);
  Result<FileInfo> staged = StatPath(staging, false);
  if (staged.ok() && staged->exists) {
    // The archive folder that lay inside the target spends the swap inside
    // the staging folder: it goes back before the staging folder goes.
    Result<std::string> kept_rel = ReadFileLimited(kept_record, 4096);
    const std::string rel = kept_rel.ok() ? CleanPath(*kept_rel) : "";
    if (!rel.empty() && rel != "." && rel != ".." && !StartsWith(rel, "/") && !StartsWith(rel, "../")) {
      const std::string from = staging + "/" + rel, to = target + "/" + rel;
      Result<FileInfo> held = StatPath(from, false);
      Result<FileInfo> there = StatPath(to, false);
      if (held.ok() && held->exists && there.ok() && !there->exists) {
        Status back = MakeDirs(DirName(to), 0755);
        if (back.ok()) back = RenamePath(from, to);
        Note(report, back, "The backup folder " + to + " was put back after an interrupted backup restore",
             "Could not put back the backup folder of an interrupted backup restore: ");
        // Never remove the staging folder while it still holds the backups.
        if (!back.ok()) return;
      }
    }
    Status removed = RemoveAll(staging);
    Note(report, removed, "Removed the staging folder of an interrupted backup restore: " + staging,
         "Could not remove the staging folder of an interrupted backup restore: ");
    if (!removed.ok()) return;
  }
  RemoveFile(kept_record).IgnoreError();
}

}  // namespace cobbleden
