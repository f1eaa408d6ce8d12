/*
 * Deletes files by name alone, from two roots, and collects the paths that really went. The data
 * directory gets a shallow sweep. The server folder gets a deep sweep for the panel's own
 * suffixes, then checks of a few exact names, then deep sweeps of two subfolders. A folder that
 * cannot be listed or a file that cannot be removed is passed over without stopping the rest.
 */
#include "panel/leftovers.h"

#include <string_view>

#include "base/dir_list.h"
#include "base/file_util.h"
#include "base/strings.h"
#include "bridge/pairing.h"
#include "setup/ownership.h"
#include "setup/server_icon.h"

namespace cobbleden {

namespace {

constexpr std::string_view kPanelSuffixes[] = {".panel-tmp", ".panel-upload", ".panel-download",
                                               ".panel-install"};

// The name must be longer than the suffix, so a file called just ".panel-tmp" is kept.
bool HasPanelSuffix(std::string_view name) {
  for (std::string_view s : kPanelSuffixes) {
    if (name.size() > s.size() && EndsWith(name, s)) return true;
  }
  return false;
}

using Match = bool (*)(std::string_view name);

// Removes the regular files (and links) of dir whose names match; descends
// into real folders when `deep`.
void Sweep(const std::string& dir, Match match, bool deep, std::vector<std::string>* removed) {
  Result<std::vector<DirEntry>> entries = ListDir(dir);
  if (!entries.ok()) return;
  for (const DirEntry& e : *entries) {
    const std::string path = JoinPath(dir, e.name);
    // A folder is entered or skipped but not removed, even when its own name matches.
    if (e.is_dir) {
      if (deep) Sweep(path, match, deep, removed);
      continue;
    }
    if (match(e.name) && RemoveFile(path).ok()) removed->push_back(path);
  }
}

void RemoveIfFile(const std::string& path, std::vector<std::string>* removed) {
  Result<FileInfo> info = StatPath(path, false);
  // A folder that happens to bear the name is left alone.
  if (!info.ok() || !info->exists || info->is_dir) return;
  if (RemoveFile(path).ok()) removed->push_back(path);
}

bool IsTmp(std::string_view name) { return name.size() > 4 && EndsWith(name, ".tmp"); }

}  // namespace

std::vector<std::string> RemoveLeftoverTempFiles(const std::string& data_dir, const std::string& server_dir) {
  std::vector<std::string> removed;
  if (!IsBlank(data_dir)) Sweep(data_dir, IsTmp, /*deep=*/false, &removed);
  if (IsBlank(server_dir)) return removed;
  Sweep(server_dir, HasPanelSuffix, /*deep=*/true, &removed);
  // Exact names here, because a sweep for "*.tmp" at this level would also take files that belong
  // to the game server or its plugins.
  for (const char* name : {"server.properties", "eula.txt", kOwnershipMarkerName, kServerIconName}) {
    RemoveIfFile(JoinPath(server_dir, name) + ".tmp", &removed);
  }
  RemoveIfFile(BridgeConfigPath(server_dir) + ".tmp", &removed);
  RemoveIfFile(BridgeConfigPath(server_dir) + ".before-panel.tmp", &removed);
  for (const char* own : {".cobbleden", ".panel-history"}) {
    Sweep(JoinPath(server_dir, own), IsTmp, /*deep=*/true, &removed);
  }
  return removed;
}

}  // namespace cobbleden
