#include "ops/ops_loop.h"

#include "base/strings.h"

namespace cobbleden {

namespace {

constexpr std::string_view kSkippedWork = "Scheduled backups and recurring commands";

bool HasScheduledWork(const ProPolicy& p) {
  if (p.backup_minutes > 0) return true;
  for (const ProJob& job : p.jobs) {
    if (job.enabled) return true;
  }
  return false;
}

// The command as sent: without surrounding white space and one leading "/".
std::string ConsoleLineOf(const std::string& command) {
  std::string line = Trim(command);
  if (StartsWith(line, "/")) line.erase(0, 1);
  return line;
}

}  // namespace

std::optional<ProSample> BuildSample(WallTime now, const ServerReading& r) {
  const SystemStats& s = r.stats;
  if (s.memory_total == 0 || s.disk_total == 0 || (r.running && s.server_memory == 0)) {
    return std::nullopt;
  }
  // A server that answers has a TPS above 0: a running server's 0 is the
  // figure not read yet (the first poll comes 20 seconds after a start).
  if (r.running && r.tps <= 0) return std::nullopt;
  return ProSample{now, s.cpu_percent, s.server_memory, s.disk_free, r.tps, r.mspt, r.running};
}

OpsCycleWork PlanOpsCycle(ProData& d, const std::string& dir, WallTime now,
                          const std::optional<ProSample>& sample, bool running) {
  OpsCycleWork w;
  if (sample) {
    d.samples.push_back(*sample);
    if (d.samples.size() > kMaxProSamples) {
      d.samples.erase(d.samples.begin(), d.samples.end() - kMaxProSamples);
    }
    w.sample_added = true;
  }
  if (auto it = d.policies.find(dir); it != d.policies.end()) w.policy = it->second;

  if (w.policy.backup_minutes > 0) {
    const auto interval = std::chrono::minutes(w.policy.backup_minutes);
    WallTime& next = d.next_backup[dir];
    if (next == kZeroTime || next - now > interval) {
      // The first schedule of a new interval, or a mark left far ahead by
      // a clock that was put back.
      next = now + interval;
      w.changed = true;
    } else if (now >= next) {
      // Moved on before the backup runs, whatever its outcome; missed
      // periods are not made up.
      w.backup_due = true;
      next = now + interval;
      w.changed = true;
    }
  }

  for (const ProJob& job : w.policy.jobs) {
    if (!job.enabled) continue;
    const std::string key = dir + ":" + job.id;
    auto it = d.last_jobs.find(key);
    const WallTime last = it != d.last_jobs.end() ? it->second : kZeroTime;
    if (last != kZeroTime && last > now) {
      // The clock was put back: the job falls due one interval from now.
      d.last_jobs[key] = now;
      w.changed = true;
      continue;
    }
    if (w.policy.maintenance || !running) continue;
    if (last == kZeroTime || now - last >= std::chrono::minutes(job.minutes)) {
      w.jobs.push_back(job);
      d.last_jobs[key] = now;
      w.changed = true;
    }
  }
  return w;
}

OpsLoop::OpsLoop(ProState* state, OpsLoopHost host) : state_(state), host_(std::move(host)) {}

void OpsLoop::Run(StopSignal& stop, std::chrono::milliseconds period) {
  RunEvery(stop, period, [this] { RunCycle(); });
}

void OpsLoop::RunCycle() {
  const std::string dir = host_.server_dir();
  const BridgePresence presence = host_.presence(dir);
  if (presence != BridgePresence::kInstalled) {
    std::string line;
    if (presence != BridgePresence::kOutOfDate || HasScheduledWork(state_->Policy(dir))) {
      std::lock_guard lock(notice_mu_);
      line = notice_.Observe(presence, kSkippedWork);
    }
    if (!line.empty()) host_.note(line);
    return;
  }
  {
    std::lock_guard lock(notice_mu_);
    notice_.Observe(presence, kSkippedWork);
  }

  const ServerReading reading = host_.read();
  const WallTime now = state_->now();
  const std::optional<ProSample> sample = BuildSample(now, reading);
  const OpsCycleWork work = state_->WithLocked([&](ProData& d) {
    OpsCycleWork w = PlanOpsCycle(d, dir, now, sample, reading.running);
    // A failed save is not fatal: the record in memory is current and the
    // next save writes it. A cycle that only took a sample journals it.
    if (w.changed) {
      state_->SaveLocked().IgnoreError();
    } else if (w.sample_added) {
      state_->SaveSampleLocked(d.samples.back()).IgnoreError();
    }
    return w;
  });
  if (work.policy.maintenance || (work.jobs.empty() && !work.backup_due)) return;
  DoWork(dir, work);
}

void OpsLoop::DoWork(const std::string& dir, const OpsCycleWork& work) {
  std::lock_guard op(*host_.operation_lock);
  // The owner may have switched servers or put the hold on meanwhile.
  if (host_.server_dir() != dir || state_->Policy(dir).maintenance) return;
  for (const ProJob& job : work.jobs) {
    const Status sent = host_.server.command(ConsoleLineOf(job.command));
    host_.note((sent.ok() ? "Recurring command sent: " : "Recurring command failed: ") + job.id);
  }
  if (!work.backup_due) return;
  const VerifiedBackupPlace place = PlaceVerifiedBackups(work.policy, dir, state_->data_dir());
  const ManagedBackupOutcome out =
      ManagedBackup(place, work.policy, /*scheduled=*/true, host_.server, host_.note);
  if (out.status.ok()) {
    host_.note("Scheduled backup verified: " + out.archive->name);
  } else {
    host_.note("Scheduled backup failed: " + out.status.message());
  }
}

}  // namespace cobbleden
