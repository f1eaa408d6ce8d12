/*
 * Builds error texts, works on paths as plain text, and holds a switch that lets tests make
 * durable writes fail. The path functions do not ask the file system, so ".." is resolved by text
 * alone even where a link stands before it; JoinPath and DirName rely on CleanPath for the final
 * form. The switch is one process-wide object, set by a path prefix and looked up by path.
 * WriteFileDurably drives a DurableFileWriter through Open, Write and Commit in that order.
 */
#include "base/file_util.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/strings.h"
#include "base/write_fault.h"

namespace cobbleden {

std::string ErrnoText(int err) {
  std::string s = strerror(err);
  // Two capitals at the start suggest an abbreviation, which keeps its case; "No such file"
  // becomes "no such file".
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z')) {
    s[0] = char(s[0] - 'A' + 'a');
  }
  return s;
}

Status SysError(std::string_view op, std::string_view path, int err, Code code) {
  std::string msg(op);
  if (!path.empty()) msg += " " + std::string(path);
  msg += ": " + ErrnoText(err);
  return Status::Error(code, msg);
}

Status CheckHostPath(std::string_view op, std::string_view path) {
  if (path.find('\0') == std::string_view::npos) return Status::Ok();
  // The length is given because a plain "\0" literal would convert to an empty string_view.
  return InvalidError(std::string(op) + " " + ReplaceAll(path, std::string_view("\0", 1), "\\0") +
                      ": invalid argument");
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') i++;
    size_t j = i;
    while (j < path.size() && path[j] != '/') j++;
    std::string_view el = path.substr(i, j - i);
    i = j;
    if (el.empty() || el == ".") continue;
    if (el == "..") {
      // A ".." removes a preceding real element but not another "..": "a/../.." drops "a", then
      // keeps the second "..". At the root there is nothing above, so "/../x" gives "/x".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(el);
      }
      continue;
    }
    parts.push_back(el);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); k++) {
    if (k) out += "/";
    out += parts[k];
  }
  // Elements may cancel out entirely, as in "a/..", which leaves the current folder.
  if (out.empty()) return ".";
  return out;
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return CleanPath(b);
  if (b.empty()) return CleanPath(a);
  return CleanPath(std::string(a) + "/" + std::string(b));
}

std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  size_t p = path.rfind('/');
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string DirName(std::string_view path) {
  size_t p = path.rfind('/');
  if (p == std::string_view::npos) return ".";
  // The slash stays in the part kept, so that "/x" gives "/" and not an empty string, which would
  // become ".".
  return CleanPath(path.substr(0, p + 1));
}

std::string LastElementAnySeparator(std::string_view name) {
  size_t p = name.find_last_of("/\\");
  return std::string(p == std::string_view::npos ? name : name.substr(p + 1));
}

namespace {

struct InjectedWriteError {
  std::atomic<bool> active{false};
  std::mutex mu;
  std::string prefix;  // guarded by mu
  int err = 0;         // guarded by mu
};
InjectedWriteError& Injected() {
  // Never deleted, so a write made while static objects are being destroyed can still use it.
  static InjectedWriteError* e = new InjectedWriteError;
  return *e;
}

}  // namespace

int InjectedDurableWriteError(const std::string& path) {
  InjectedWriteError& e = Injected();
  // With no error injected, this check spares each caller the lock.
  if (!e.active.load(std::memory_order_acquire)) return 0;
  std::lock_guard lock(e.mu);
  // The prefix is tested again under the lock because injection may have been switched off after
  // active was read. A result of 0 means no injected error.
  return !e.prefix.empty() && StartsWith(path, e.prefix) ? e.err : 0;
}

void InjectDurableWriteErrorForTesting(std::string prefix, int err) {
  InjectedWriteError& e = Injected();
  std::lock_guard lock(e.mu);
  e.active.store(!prefix.empty(), std::memory_order_release);
  e.prefix = std::move(prefix);
  e.err = err;
}

Status WriteFileDurably(const std::string& path, std::string_view data, mode_t mode,
                        std::string_view tmp_suffix) {
  DurableFileWriter w(path, mode, std::string(tmp_suffix));
  // If a step fails, the early return destroys w uncommitted, which removes the temporary file.
  TRY(w.Open());
  TRY(w.Write(data));
  return w.Commit();
}

}  // namespace cobbleden
