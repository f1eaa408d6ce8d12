#include "ops/world_import.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "backup/zip_reader.h"
#include "base/dir_list.h"
#include "base/file_util.h"
#include "base/strings.h"
#include "platform/file_names.h"

namespace cobbleden {

namespace {

constexpr char kUnsafeEntry[] = "archive contains an unsafe entry";
constexpr char kUploadFailed[] = "world upload failed or exceeds 2 GiB";

std::vector<std::string_view> SplitSlash(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t slash = s.find('/', start);
    parts.push_back(s.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// The key under which two names land on the same entry of a file system
// that ignores letter case (ASCII letters).
std::string FoldKey(std::string_view path) { return ToLower(path); }

// Writes one entry's data into a new file, counting it against the size
// the archive declares.
class WorldFileSink : public ZipEntrySink {
 public:
  WorldFileSink(platform::NewFile file, uint64_t declared) : file_(std::move(file)), declared_(declared) {}

  Status Write(std::string_view data) override {
    written_ += data.size();
    if (written_ > declared_) return InvalidError("archive entry holds more data than it declares");
    return file_.Write(data);
  }
  Status Finish() override {
    if (written_ != declared_) return InvalidError("archive entry holds less data than it declares");
    return file_.Close();
  }

 private:
  platform::NewFile file_;
  const uint64_t declared_;
  uint64_t written_ = 0;
};

struct CheckedArchive {
  std::set<std::string> folders;  // every folder to create, parents first
  std::map<uint64_t, std::string> files;  // entry index -> path inside the world
  uint64_t declared = 0;
};

// Checks every entry before anything is written.
Result<CheckedArchive> CheckEntries(const std::vector<ZipEntryInfo>& entries) {
  CheckedArchive checked;
  std::set<std::string> file_keys;
  std::set<std::string> folder_keys;
  std::vector<std::string> files;
  bool level_dat = false;
  for (const ZipEntryInfo& e : entries) {
    // Names are read as a backup's restore reads them: "." elements and
    // repeated slashes say nothing ("./level.dat" is "level.dat"), and a
    // ".." that stays inside the world is resolved; what is left must be
    // a safe relative path. A backslash is refused before cleaning.
    const bool folder = e.is_dir || EndsWith(e.name, "/");
    const std::string clean = e.name.find('\\') == std::string::npos ? CleanPath(e.name) : e.name;
    if (folder && clean == ".") continue;  // the world folder itself
    if (e.is_symlink || e.encrypted || !IsSafeEntryName(clean)) return InvalidError(kUnsafeEntry);
    std::string_view name = clean;
    if (!folder && e.size > kWorldExpandedLimit - checked.declared) {
      return InvalidError("world exceeds expanded limit");
    }
    if (!folder) checked.declared += e.size;
    if (!folder && name == "level.dat") level_dat = true;

    // Parent folders of the entry (and the entry itself when a folder).
    const std::vector<std::string_view> parts = SplitSlash(name);
    std::string prefix;
    const size_t folder_parts = folder ? parts.size() : parts.size() - 1;
    for (size_t i = 0; i < folder_parts; ++i) {
      prefix += (i ? "/" : "") + std::string(parts[i]);
      checked.folders.insert(prefix);
      folder_keys.insert(FoldKey(prefix));
    }
    if (!folder) {
      if (!file_keys.insert(FoldKey(name)).second) {
        return InvalidError("archive contains the same name twice");
      }
      files.emplace_back(name);
      checked.files.emplace(e.index, std::string(name));
    }
  }
  for (const std::string& f : files) {
    if (folder_keys.count(FoldKey(f))) return InvalidError("archive contains the same name twice");
  }
  if (!level_dat) return InvalidError("ZIP must contain level.dat directly at its root");
  return checked;
}

}  // namespace

bool IsWorldName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-';
    if (!ok) return false;
  }
  // A world folder may move to a Windows host: none of its device names.
  return platform::IsPortableName(name);
}

bool IsSafeEntryName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos) return false;
  if (EndsWith(name, "/")) name.remove_suffix(1);
  for (std::string_view e : SplitSlash(name)) {
    if (!platform::IsPortableName(e)) return false;  // ":" also refuses drive letters
  }
  return true;
}

Status ImportWorldZip(const std::string& server_dir, const std::string& name, const std::string& archive,
                      const WorldImportHost& host, Progress* progress) {
  ProgressStep(progress, "Checking the archive");
  if (!IsWorldName(name)) return InvalidError("world name must use letters, numbers, underscores or hyphens");
  const std::string target = JoinPath(server_dir, name);
  Result<FileInfo> existing = StatPath(target, /*follow=*/false);
  if (!existing.ok() || existing->exists) return InvalidError("world destination already exists");

  Result<std::unique_ptr<ZipReader>> opened = ZipReader::Open(archive);
  if (!opened.ok()) return opened.status().WithCode(Code::kInvalid);
  const ZipReader& zip = **opened;
  ASSIGN_OR_RETURN(CheckedArchive checked, CheckEntries(zip.entries()));

  ASSIGN_OR_RETURN(uint64_t free_bytes, host.free_bytes(server_dir));
  if (checked.declared > free_bytes) {
    return InvalidError(StrFormat("not enough free disk space for this world (%llu bytes needed)",
                                  static_cast<unsigned long long>(checked.declared)));
  }

  ASSIGN_OR_RETURN(std::string staging, platform::MakeUniqueDir(server_dir, kWorldImportPrefix, 0755));
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      if (!path.empty()) RemoveAll(path).IgnoreError();
    }
  } cleanup{staging};

  // std::set orders every folder after its parents.
  ProgressStep(progress, "Unpacking files", "bytes", checked.declared);
  for (const std::string& folder : checked.folders) TRY(MakeDirs(JoinPath(staging, folder), 0755));
  ZipReadOptions read_options;
  read_options.progress = progress;
  TRY(zip.ReadFiles(
      [&](const ZipEntryInfo& e) -> Result<std::unique_ptr<ZipEntrySink>> {
        auto path = checked.files.find(e.index);
        if (path == checked.files.end()) return InvalidError(kUnsafeEntry);
        ASSIGN_OR_RETURN(platform::NewFile file,
                         platform::NewFile::Create(JoinPath(staging, path->second), 0644));
        return std::unique_ptr<ZipEntrySink>(new WorldFileSink(std::move(file), e.size));
      },
      read_options));
  // Every unpacked file must be on disk before the world shows under its
  // name, as a restore does before its swap.
  TRY(host.sync(staging).WithCode(Code::kInternal));
  ProgressStep(progress, "Moving the world into place");

  // The destination is examined again just before the move: a folder made
  // meanwhile must not be replaced.
  existing = StatPath(target, /*follow=*/false);
  if (!existing.ok() || existing->exists) return InvalidError("world destination already exists");
  TRY(RenamePath(staging, target));
  cleanup.path.clear();
  FsyncDir(server_dir).IgnoreError();
  return Status::Ok();
}

int RemoveWorldImportLeftovers(const std::string& server_dir, const std::string& data_dir) {
  int removed = 0;
  auto sweep = [&](const std::string& dir, std::string_view prefix, bool folders) {
    if (dir.empty()) return;
    Result<std::vector<DirEntry>> entries = ListDir(dir);
    if (!entries.ok()) return;
    for (const DirEntry& e : *entries) {
      if (!StartsWith(e.name, prefix) || e.is_symlink || e.is_dir != folders) continue;
      if (RemoveAll(JoinPath(dir, e.name)).ok()) ++removed;
    }
  };
  sweep(server_dir, kWorldImportPrefix, true);
  sweep(data_dir, kWorldUploadPrefix, false);
  return removed;
}

Status CheckWorldUploadLength(std::string_view content_length) {
  if (content_length.empty()) return Status::Ok();
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(content_length.data(), content_length.data() + content_length.size(), n);
  if (ec != std::errc() || end != content_length.data() + content_length.size() || n > kWorldUploadLimit) {
    return InvalidError(kUploadFailed);
  }
  return Status::Ok();
}

uint64_t WorldUploadLength(std::string_view content_length) {
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(content_length.data(), content_length.data() + content_length.size(), n);
  if (ec != std::errc() || end != content_length.data() + content_length.size()) return 0;
  return n;
}

Result<WorldUpload> WorldUpload::Create(const std::string& data_dir) {
  Result<platform::NewFile> file = platform::NewFile::CreateUnique(data_dir, kWorldUploadPrefix, ".zip", 0600);
  if (!file.ok()) return file.status().WithCode(Code::kInternal);
  return WorldUpload(std::move(*file));
}

WorldUpload::WorldUpload(platform::NewFile file) : path_(file.path()), file_(std::move(file)) {}

WorldUpload::WorldUpload(WorldUpload&& other) noexcept
    : path_(std::exchange(other.path_, std::string())),
      file_(std::move(other.file_)),
      received_(other.received_),
      failed_(other.failed_) {
  other.file_.reset();
}

WorldUpload::~WorldUpload() {
  file_.reset();
  if (!path_.empty()) RemoveFile(path_).IgnoreError();
}

bool WorldUpload::Take(std::string_view data) {
  if (failed_ || !file_) return false;
  received_ += data.size();
  if (received_ > kWorldUploadLimit || !file_->Write(data).ok()) failed_ = true;
  return !failed_;
}

Status WorldUpload::Finish(bool body_ok) {
  if (!file_) return InvalidError(kUploadFailed);
  const bool closed = file_->Close().ok();
  if (!body_ok || failed_ || !closed) return InvalidError(kUploadFailed);
  return Status::Ok();
}

}  // namespace cobbleden
