// A guard for walks of a folder tree. A walk that lists a folder, then each
// folder in it, ends only if no folder is met twice: a bind mount of a
// folder inside itself, or a path that the host reads differently from the
// text the walk joined, would otherwise send it round for ever. The guard
// remembers every folder entered (by the host's identity of it, where the
// host gives one) and bounds the depth.
#ifndef COBBLEDEN_BASE_FOLDER_WALK_H_
#define COBBLEDEN_BASE_FOLDER_WALK_H_

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "base/status.h"

namespace cobbleden {

// Deeper than any server folder holds; a walk past it is going round.
inline constexpr int kMaxFolderDepth = 128;

class FolderWalkGuard {
 public:
  // Call before listing a folder, with its depth below the walk's start (0
  // for the start itself). Fails (kInternal) for a folder already entered,
  // "folder loop at <path>", and past kMaxFolderDepth, "folders nested too
  // deeply at <path>"; a folder that cannot be examined fails with the
  // host's error.
  Status Enter(const std::string& path, int depth);

 private:
  std::set<std::pair<uint64_t, uint64_t>> seen_;
};

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_FOLDER_WALK_H_
