// Listing a folder: its entries in byte order of their names, each with its
// own type as the folder records it (links are not followed).
#ifndef COBBLEDEN_BASE_DIR_LIST_H_
#define COBBLEDEN_BASE_DIR_LIST_H_

#include <string>
#include <vector>

#include "base/status.h"

namespace cobbleden {

struct DirEntry {
  std::string name;
  bool is_dir = false;      // a real folder (a link to a folder is not)
  bool is_symlink = false;
};

// The entries of a folder except "." and "..", sorted by name. A missing
// folder is a kNotFound error ("open <path>: no such file or directory").
Result<std::vector<DirEntry>> ListDir(const std::string& path);

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_DIR_LIST_H_
