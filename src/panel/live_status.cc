/*
 * Collects a set of facts with slow calls and keeps the latest one together with the key it was
 * made for. Readers and the refresher both store through Publish, so a set found by either serves
 * the next reader with an equal key.
 */
#include "panel/live_status.h"

#include <utility>
#include <vector>

#include "base/file_util.h"
#include "base/strings.h"
#include "network/local_addresses.h"
#include "server/start_files.h"
#include "setup/ownership.h"

namespace cobbleden {

LiveKey LiveKey::Of(int pid, uint64_t process_changes, const Config& cfg) {
  return LiveKey{pid, process_changes, cfg.first_run_done, cfg.server_dir,
                 cfg.server_port, cfg.server_created_by_panel, cfg.jar_file};
}

LiveFacts CollectLiveFacts(const LiveKey& key) {
  LiveFacts facts;
  if (key.first_run_done) facts.ping = MinecraftPing("127.0.0.1", key.server_port);
  if (!IsBlank(key.server_dir)) {
    Result<FileInfo> info = StatPath(key.server_dir);
    facts.folder_exists = info.ok() && info->exists && info->is_dir;
  }
  if (key.first_run_done && facts.folder_exists) {
    facts.jar_exists = CheckServerJar(ServerJarPath(key.server_dir, key.jar_file)).ok();
    facts.eula_accepted = EulaAccepted(key.server_dir);
  }
  // The marker on disk is looked at only when the configuration claims the folder.
  facts.owned = key.server_created_by_panel && IsPanelOwnedServerDir(key.server_dir);
  const std::vector<std::string> local = LocalIPv4s();
  if (!local.empty()) facts.local_address = local.front();
  return facts;
}

LiveStatusCache::LiveStatusCache(Collect collect) : collect_(std::move(collect)) {}

// Readers that miss at the same moment each collect for themselves, and the last one to publish
// stays.
LiveFacts LiveStatusCache::Get(const LiveKey& key) {
  {
    std::lock_guard lock(mu_);
    if (key_ && *key_ == key) return facts_;
  }
  LiveFacts facts = collect_(key);
  Publish(key, facts);
  return facts;
}

void LiveStatusCache::RunRefresher(const std::function<LiveKey()>& key, StopSignal& stop,
                                   std::chrono::milliseconds period) {
  do {
    // Taken once per round, so the facts are filed under the state they were collected for even if
    // it changes meanwhile.
    const LiveKey now = key();
    Publish(now, collect_(now));
  } while (!stop.WaitFor(period));
}

void LiveStatusCache::Publish(const LiveKey& key, const LiveFacts& facts) {
  std::lock_guard lock(mu_);
  key_ = key;
  facts_ = facts;
}

}  // namespace cobbleden
