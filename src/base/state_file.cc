/*
 * Reads a JSON state file, keeps an unusable one under another name, and words the message about
 * it. The problem text from ReadStateFile and the result of KeepStateFileAside both feed
 * DamagedStateMessage, which only builds text; starting the fresh state is left to the caller.
 */
#include "base/state_file.h"

#include "base/file_util.h"
#include "base/strings.h"

namespace cobbleden {

namespace {

// A state file larger than this is not read whole into memory.
constexpr uint64_t kMaxStateFile = 64ull << 20;
constexpr int kMaxAsideNames = 100;

}  // namespace

StateFileRead ReadStateFile(const std::string& path) {
  StateFileRead out;
  auto info = StatPath(path);
  // Only a file known to be missing returns without a problem. If the stat itself fails, the read
  // below is still tried and its error becomes the problem.
  if (info.ok() && !info->exists) return out;
  auto text = ReadFileLimited(path, kMaxStateFile);
  if (!text.ok()) {
    out.problem = text.status().message();
    return out;
  }
  auto parsed = ParseJson(*text);
  if (!parsed.ok()) {
    out.problem = "not valid JSON: " + parsed.status().message();
    return out;
  }
  out.value = std::move(*parsed);
  return out;
}

Result<std::string> KeepStateFileAside(const std::string& path, bool keep_original) {
  for (int n = 1; n <= kMaxAsideNames; n++) {
    std::string aside = n == 1 ? path + ".damaged" : StrFormat("%s.%d.damaged", path.c_str(), n);
    // A failed stat ends the search with that error instead of trying the next name.
    ASSIGN_OR_RETURN(FileInfo info, StatPath(aside, /*follow=*/false));
    if (info.exists) continue;
    if (keep_original) {
      ASSIGN_OR_RETURN(std::string data, ReadFileLimited(path, kMaxStateFile));
      TRY(WriteFileDurably(aside, data, 0600));
    } else {
      TRY(RenamePath(path, aside));
      // The rename has already happened, so a failed directory sync must not report the file as
      // not kept.
      FsyncDir(DirName(path)).IgnoreError();
    }
    return aside;
  }
  return InternalError("no free name to keep " + path + " aside");
}

std::string DamagedStateMessage(const std::string& path, const std::string& problem,
                                const Result<std::string>& aside, bool partial) {
  std::string name = BaseName(path);
  std::string kept = aside.ok() ? "it was kept as " + BaseName(*aside)
                                : "it could not be kept aside (" + aside.status().message() + ")";
  // The original stays in place in this case, so the text speaks of a copy and of skipped values.
  if (partial) {
    kept = aside.ok() ? "a copy was kept as " + BaseName(*aside)
                      : "no copy could be kept (" + aside.status().message() + ")";
    return StrFormat("%s has values that could not be read (%s); they were skipped and %s",
                     name.c_str(), problem.c_str(), kept.c_str());
  }
  return StrFormat("%s could not be used (%s); %s and a fresh state was started", name.c_str(),
                   problem.c_str(), kept.c_str());
}

}  // namespace cobbleden
