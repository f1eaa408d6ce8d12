// Saved server profiles: named copies of the whole panel configuration that
// let the owner switch the panel between several game servers. They live in
// the operations record (ProData::profiles) and are saved with it.
#ifndef COBBLEDEN_OPS_PROFILES_H_
#define COBBLEDEN_OPS_PROFILES_H_

#include <functional>
#include <string>
#include <vector>

#include "base/status.h"
#include "config/config.h"
#include "ops/pro_state.h"

namespace cobbleden {

// At most this many profiles in all, each name at most this many bytes.
inline constexpr size_t kMaxProfiles = 20, kMaxProfileName = 80;

// One request of the profiles endpoint.
struct ProfileRequest {
  std::string action;  // "save", "delete" or "switch"
  std::string id;
  std::string name;
};

// Runs one profile action under the state's lock, the configuration store's
// lock taken inside it, and saves the record:
//   save:   appends {id, name as sent, the current configuration}; the ID is
//           the save instant in nanoseconds, always above every ID given
//           before even when the clock has not moved;
//   delete: removes the first profile with the ID (none: no change);
//   switch: refused (409) while `running()`; replaces the configuration by
//           the profile's, keeping PanelPort and BindAddress, and clears the
//           resource samples. A configuration that cannot be saved changes
//           nothing, in memory either (kInternal).
// The caller holds the operation lock.
Status RunProfileAction(ProState& pro, ConfigStore& config, const ProfileRequest& request,
                        const std::function<bool()>& running);

// The server folders of the saved profiles (the profile routes stay open
// while any of them has the companion, so the owner can always switch back).
std::vector<std::string> ProfileServerDirs(ProState& pro);

}  // namespace cobbleden

#endif  // COBBLEDEN_OPS_PROFILES_H_
