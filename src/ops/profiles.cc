#include "ops/profiles.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>

#include "base/strings.h"

namespace cobbleden {

namespace {

int64_t ParseId(const std::string& id) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), v);
  return ec == std::errc() && end == id.data() + id.size() ? v : 0;
}

// The next profile ID: now in nanoseconds, or one above the highest ID in
// the list or given by this process, whichever is larger.
std::string NextProfileId(const ProData& data, WallTime now) {
  // Guarded by the state's lock (every caller holds it).
  static int64_t last_given = 0;
  int64_t id = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  for (const ServerProfile& p : data.profiles) id = std::max(id, ParseId(p.id) + 1);
  id = std::max(id, last_given + 1);
  last_given = id;
  return std::to_string(id);
}

Status Apply(ProData& data, WallTime now, ConfigStore& config, const ProfileRequest& r,
             const std::function<bool()>& running) {
  if (r.action == "save") {
    if (Trim(r.name).empty() || r.name.size() > kMaxProfileName) return InvalidError("give this profile a name");
    if (data.profiles.size() >= kMaxProfiles) return InvalidError("maximum 20 profiles");
    ServerProfile p;
    p.id = NextProfileId(data, now);
    p.name = r.name;
    p.config = config.Get();
    data.profiles.push_back(std::move(p));
    return Status::Ok();
  }
  if (r.action == "delete") {
    auto it = std::find_if(data.profiles.begin(), data.profiles.end(),
                           [&](const ServerProfile& p) { return p.id == r.id; });
    if (it != data.profiles.end()) data.profiles.erase(it);
    return Status::Ok();
  }
  if (r.action == "switch") {
    if (running()) return ConflictError("stop the active server before switching profiles");
    auto it = std::find_if(data.profiles.begin(), data.profiles.end(),
                           [&](const ServerProfile& p) { return p.id == r.id; });
    if (it == data.profiles.end()) return NotFoundError("profile not found");
    const Config current = config.Get();
    Config next = it->config;
    next.panel_port = current.panel_port;
    next.bind_address = current.bind_address;
    // All or nothing: a switch that could not be saved must not leave the
    // panel acting on the other server until the next start.
    TRY(config.SetIfSaved(next).WithCode(Code::kInternal));
    data.samples.clear();
    return Status::Ok();
  }
  return InvalidError("invalid profile action");
}

}  // namespace

Status RunProfileAction(ProState& pro, ConfigStore& config, const ProfileRequest& request,
                        const std::function<bool()>& running) {
  const WallTime now = pro.now();
  return pro.WithLocked([&](ProData& data) -> Status {
    // A list change that could not be saved is undone, so memory and file
    // agree; a switch stays in force (the configuration is already set).
    const std::vector<ServerProfile> before = data.profiles;
    TRY(Apply(data, now, config, request, running));
    Status saved = pro.SaveLocked().WithCode(Code::kInternal);
    if (!saved.ok()) data.profiles = before;
    return saved;
  });
}

std::vector<std::string> ProfileServerDirs(ProState& pro) {
  return pro.WithLocked([](ProData& data) {
    std::vector<std::string> dirs;
    for (const ServerProfile& p : data.profiles) dirs.push_back(p.config.server_dir);
    return dirs;
  });
}

}  // namespace cobbleden
