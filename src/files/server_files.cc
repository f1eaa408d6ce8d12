#include "files/server_files.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/dir_list.h"
#include "base/file_util.h"
#include "base/path_text.h"
#include "base/strings.h"
#include "platform/file_names.h"
#include "platform/path_compare.h"

namespace cobbleden {

namespace {

constexpr std::array<std::string_view, 12> kEditableExt = {
    ".txt", ".yml", ".yaml", ".json", ".properties", ".conf", ".toml", ".md", ".log", ".cfg", ".ini", ".sk"};

constexpr std::string_view kOutsideFolder = "path leaves the Minecraft server folder";
constexpr std::string_view kOutsideThroughLink = "symlink leaves the Minecraft server folder";
constexpr std::string_view kNoSuchFile = "this file does not exist";
constexpr std::string_view kNoSuchFolder = "this folder does not exist";
constexpr std::string_view kNoParentFolder = "the folder for this file does not exist";
constexpr std::string_view kHostRefusesName = "this name cannot be used for a file or folder";

// Compared as the host's file system compares names (without regard to
// letter case on Windows).
bool Within(const std::string& path, const std::string& root) { return platform::PathWithin(root, path); }

std::string RealPathOr(const std::string& path, bool* ok) {
  Result<std::string> real = RealPath(path);
  *ok = real.ok();
  return *ok ? *real : path;
}

// "\" is a folder separator in what the browser sends, as on Windows.
std::string Slashed(std::string_view rel) {
  std::string s(rel);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// The extension: the last element's text from its last "." on.
std::string Extension(std::string_view path) {
  std::string base = LastElementAnySeparator(path);
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? std::string() : ToLower(base.substr(dot));
}

}  // namespace

void WriteJson(JsonWriter& w, const FileEntry& e) {
  w.BeginObject();
  w.Field("name", e.name);
  w.Field("path", e.path);
  w.Field("isDir", e.is_dir);
  w.Field("size", static_cast<long long>(e.size));
  w.Field("modified", FormatRFC3339(e.modified));
  w.Field("editable", e.editable);
  w.EndObject();
}

void WriteJson(JsonWriter& w, const std::vector<FileEntry>& list) {
  w.BeginArray();
  for (const auto& e : list) WriteJson(w, e);
  w.EndArray();
}

std::string HistoryStamp(WallTime t) { return FormatLocal(t, "%Y%m%d-%H%M%S") + "." + FractionDigits(t, 3); }

namespace {

// The path as the history names it: "\" as "/", lexically cleaned.
std::string HistoryPath(std::string_view rel) { return CleanPath(ReplaceAll(rel, "\\", "/")); }

std::string EncodeHistoryPath(std::string_view rel) {
  std::string out;
  for (char c : HistoryPath(rel)) {
    if (c == '%') {
      out += "%25";
    } else if (c == '_') {
      out += "%5F";
    } else if (c == '/') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

// The path a name of the current form stands for, or nothing when the name
// is not of that form (an older name).
std::optional<std::string> DecodeHistoryPath(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_') {
      if (i + 1 >= s.size() || s[i + 1] != '_' || (i + 2 < s.size() && s[i + 2] == '_')) return std::nullopt;
      out += '/';
      ++i;
    } else if (s[i] == '%') {
      const std::string_view esc = s.substr(i, 3);
      if (esc == "%25") {
        out += '%';
      } else if (esc == "%5F") {
        out += '_';
      } else {
        return std::nullopt;
      }
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// YYYYMMDD-hhmmss.mmm
bool IsHistoryStamp(std::string_view s) {
  if (s.size() != 19 || s[8] != '-' || s[15] != '.') return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i == 8 || i == 15) continue;
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

}  // namespace

std::string HistoryVersionName(WallTime t, std::string_view rel) {
  return HistoryStamp(t) + "__" + EncodeHistoryPath(rel);
}

bool IsHistoryVersionOf(std::string_view name, std::string_view rel) {
  if (name.size() < 22 || !IsHistoryStamp(name.substr(0, 19)) || name.substr(19, 2) != "__") return false;
  const std::string_view suffix = name.substr(21);
  if (std::optional<std::string> path = DecodeHistoryPath(suffix)) return *path == HistoryPath(rel);
  return suffix == ReplaceAll(ReplaceAll(rel, "\\", "/"), "/", "__");
}

bool IsEditableName(std::string_view name) {
  const std::string ext = Extension(name);
  return std::find(kEditableExt.begin(), kEditableExt.end(), ext) != kEditableExt.end();
}

Result<std::string> SafeServerPath(const std::string& root_in, std::string_view rel) {
  TRY(CheckNameText(rel));
  ASSIGN_OR_RETURN(std::string root, AbsPath(root_in));
  const std::string clean = CleanPath(Slashed(Trim(rel)));
  // A name the host would take for a device, or trim to another name.
  for (const std::string& element : Split(clean, "/")) {
    if (!element.empty() && !platform::HostAllowsName(element)) return InvalidError(std::string(kHostRefusesName));
  }
  ASSIGN_OR_RETURN(std::string target, AbsPath(clean == "." ? root : JoinPath(root, clean)));
  if (!Within(target, root)) return InvalidError(std::string(kOutsideFolder));

  bool resolved = false;
  const std::string real_root = RealPathOr(root, &resolved);
  // The nearest ancestor that exists (a link counts as existing).
  std::string probe = target;
  while (true) {
    Result<FileInfo> info = StatPath(probe, false);
    if ((info.ok() && info->exists) || probe == "/" || DirName(probe) == probe) break;
    probe = DirName(probe);
  }
  const std::string real = RealPathOr(probe, &resolved);
  if (resolved && !Within(real, real_root)) return InvalidError(std::string(kOutsideThroughLink));
  return target;
}

namespace {

Result<std::vector<FileEntry>> ListFiles(const std::string& root, std::string_view rel) {
  ASSIGN_OR_RETURN(std::string dir, WithCode(SafeServerPath(root, rel), Code::kInvalid));
  // Said in the owner's words, without the host's path.
  Result<FileInfo> folder = StatPath(dir, true);
  if (folder.ok() && !folder->exists) return NotFoundError(std::string(kNoSuchFolder));
  if (folder.ok() && !folder->is_dir) return InvalidError("this is a file, not a folder");
  Result<std::vector<DirEntry>> entries = ListDir(dir);
  if (!entries.ok()) return entries.status().WithCode(Code::kInvalid);

  const std::string rel_text = Slashed(rel);
  std::vector<FileEntry> out;
  for (const DirEntry& entry : *entries) {
    const std::string& n = entry.name;
    Result<FileInfo> info = StatPath(dir + "/" + n, /*follow=*/false);
    if (!info.ok() || !info->exists) continue;
    FileEntry e;
    e.name = n;
    e.path = JoinPath(rel_text, n);
    e.is_dir = info->is_dir;
    e.size = int64_t(info->size);
    e.modified = info->modified;
    e.editable = e.is_dir || IsEditableName(n);
    out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(), [](const FileEntry& a, const FileEntry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return ToLower(a.name) < ToLower(b.name);
  });
  return out;
}

Result<std::string> ReadText(const std::string& root, std::string_view rel) {
  ASSIGN_OR_RETURN(std::string path, SafeServerPath(root, rel));
  Result<FileInfo> info = StatPath(path, true);
  if (!info.ok()) return info.status().WithCode(Code::kInvalid);
  if (!info->exists) return NotFoundError(std::string(kNoSuchFile));
  if (info->is_dir) return InvalidError("cannot edit a folder");
  if (info->size > kEditorLimit) return InvalidError("file is larger than the 3 MB editor limit");
  if (!IsEditableName(path)) return InvalidError("this file type is not opened in the text editor");
  // Read with the limit, in case the file grew since it was examined.
  Result<std::string> text = ReadFileLimited(path, kEditorLimit);
  if (!text.ok() && text.status().code() == Code::kInvalid) {
    return InvalidError("file is larger than the 3 MB editor limit");
  }
  return text;
}

Status WriteText(const std::string& root_in, std::string_view rel, std::string_view content) {
  ASSIGN_OR_RETURN(std::string path, SafeServerPath(root_in, rel));
  if (!IsEditableName(path)) return InvalidError("this file type is not editable");
  if (content.size() > kEditorLimit) return InvalidError("file is larger than the 3 MB editor limit");

  // A missing folder is said in the owner's words, without the host's path.
  Result<FileInfo> parent = StatPath(DirName(path), true);
  if (parent.ok() && (!parent->exists || !parent->is_dir)) return InvalidError(std::string(kNoParentFolder));

  ASSIGN_OR_RETURN(std::string root, AbsPath(root_in));
  Result<std::string> old = ReadFile(path);
  if (old.ok()) {
    const std::string history = JoinPath(root, ".panel-history");
    TRY(MakeDirs(history, 0755));
    // Two saves within one millisecond must not share a name: the later
    // stamp moves on until the name is free.
    WallTime t = Now();
    std::string name = HistoryVersionName(t, rel);
    for (int i = 0; i < 1000; ++i) {
      Result<FileInfo> taken = StatPath(JoinPath(history, name), false);
      if (!taken.ok() || !taken->exists) break;
      t += std::chrono::milliseconds(1);
      name = HistoryVersionName(t, rel);
    }
    TRY(WriteFileDurably(JoinPath(history, name), *old, 0600));
  }
  // A stale temporary file (or a link planted under its name) goes first,
  // so the new content is always written to a fresh file.
  const std::string temp = path + ".panel-tmp";
  TRY(RemoveFile(temp));
  return WriteFileDurably(path, content, 0644, ".panel-tmp");
}

// The owner's input explains every failure, except a file or folder that
// is not there (kNotFound).
Status AsInputError(const Status& s) { return s.code() == Code::kNotFound ? s : s.WithCode(Code::kInvalid); }

}  // namespace

Result<std::vector<FileEntry>> ListServerFiles(const std::string& root, std::string_view rel) {
  Result<std::vector<FileEntry>> list = ListFiles(root, rel);
  if (!list.ok()) return AsInputError(list.status());
  return list;
}

Result<std::string> ReadServerText(const std::string& root, std::string_view rel) {
  Result<std::string> text = ReadText(root, rel);
  if (!text.ok()) return AsInputError(text.status());
  return text;
}

Status WriteServerText(const std::string& root, std::string_view rel, std::string_view content) {
  return AsInputError(WriteText(root, rel, content));
}

}  // namespace cobbleden
