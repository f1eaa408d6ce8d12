// Reading the panel's own JSON state files at start-up. A state file that
// cannot be used is never silently overwritten: it is kept aside under a
// name ending in ".damaged" before a fresh state replaces it, so the owner
// can still look at (or repair) what was there.
#ifndef COBBLEDEN_BASE_STATE_FILE_H_
#define COBBLEDEN_BASE_STATE_FILE_H_

#include <optional>
#include <string>

#include "base/json_reader.h"
#include "base/status.h"

namespace cobbleden {

struct StateFileRead {
  // The decoded value; absent when the file is missing or damaged.
  std::optional<Json> value;
  // Why the file could not be used ("" when it was missing or read fine).
  std::string problem;
};

// Reads and parses one state file. A missing file is no problem.
StateFileRead ReadStateFile(const std::string& path);

// Keeps a damaged state file aside under the first free name of
// "<path>.damaged", "<path>.2.damaged", "<path>.3.damaged", ... Moves the
// file, or copies it (keep_original) when the panel still uses parts of it
// and the original must survive until the next save. Gives the new path.
Result<std::string> KeepStateFileAside(const std::string& path, bool keep_original);

// The one console line about a damaged state file: what was wrong, where
// the old file went (or why it could not be kept), and what happens now.
// `partial` means the readable parts are still used.
std::string DamagedStateMessage(const std::string& path, const std::string& problem,
                                const Result<std::string>& aside, bool partial);

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_STATE_FILE_H_
