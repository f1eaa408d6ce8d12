/*
 * Reads, writes and checks the policy for backups and recurring commands. DecodeProPolicy only
 * turns JSON into a policy; ValidateProPolicy then refuses it at the first fault, while
 * ClampStoredPolicy runs the same checks on a stored policy, replaces bad values, disables bad
 * jobs and returns a line for each change. Both share the small check functions, so a new rule
 * added there applies to both. Command checks rest on the white-space helpers, which work on UTF-8
 * bytes and return views into the caller's text.
 */
#include "ops/pro_policy.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <set>

#include "base/digest.h"
#include "base/file_util.h"
#include "base/strings.h"
#include "ops/folder_placement.h"

namespace cobbleden {

namespace {

// The limits are written out in these texts, so a change to the constants they describe has to be
// repeated here.
constexpr std::string_view kIntervalText = "backup interval must be 15–43200 minutes or zero";
constexpr std::string_view kKeepText = "keep 1–365 scheduled backups";
constexpr std::string_view kJobCommandText = "invalid task interval or command";

// Length of the white-space character at s[i] (as Go's unicode.IsSpace
// counts it), or 0.
size_t SpaceAt(std::string_view s, size_t i) {
  // Unsigned, because a plain char may be negative and would then never equal a lead byte such as
  // 0xC2.
  unsigned char c = s[i];
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // Reads 0 past the end, so a sequence cut off at the end of the text matches nothing and is not
  // read beyond.
  auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
  if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;
  if (c == 0xE2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 ||
                                     at(2) == 0xA9 || at(2) == 0xAF)) {
    return 3;
  }
  if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;
  if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;
  return 0;
}

// The words of s, split at white space.
std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> words;
  // `start` is npos while no word is open.
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    size_t n = SpaceAt(s, i);
    if (n > 0) {
      if (start != std::string_view::npos) words.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
      // Skips the whole character; a step of one byte would leave its trailing bytes to begin the
      // next word.
      i += n;
    } else {
      if (start == std::string_view::npos) start = i;
      i++;
    }
  }
  // A word that runs to the end of the text has no white space after it to close it.
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

// s without surrounding white space.
std::string_view TrimSpace(std::string_view s) {
  std::vector<std::string_view> words = Fields(s);
  if (words.empty()) return {};
  // The words are views into `s`, so the span from the first to the end of the last keeps the
  // inner white space as written. The result owns nothing and must not outlive the text behind
  // `s`.
  const char* b = words.front().data();
  const char* e = words.back().data() + words.back().size();
  return std::string_view(b, size_t(e - b));
}

// Characters that could end or split a console line: C0 controls, DEL,
// U+0085, U+2028 and U+2029.
bool HasLineControl(std::string_view s) {
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = s[i];
    // This takes in the tab as well, although SpaceAt counts it as white space.
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return true;
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      return true;
    }
  }
  return false;
}

// Zero stands outside the range on purpose: it means no scheduled backups, and the loop plans one
// only for a value above zero.
Status CheckBackupMinutes(int minutes) {
  if (minutes == 0 || (minutes >= kMinBackupMinutes && minutes <= kMaxBackupMinutes)) {
    return Status::Ok();
  }
  return InvalidError(std::string(kIntervalText));
}

// Empty is the stored form of "stop": ClampStoredPolicy clears a bad mode to get it, and WriteJson
// then leaves the field out.
Status CheckBackupMode(const std::string& mode) {
  if (mode.empty() || mode == "stop" || mode == kPauseSavingMode) return Status::Ok();
  return InvalidError("backup mode must be stop or pause-saving");
}

Status CheckKeepBackups(int keep) {
  if (keep >= 1 && keep <= kMaxKeepBackups) return Status::Ok();
  return InvalidError(std::string(kKeepText));
}

// Empty stands for the default folder, which ProDir puts under the data folder. The absolute path
// is required before PlaceFolder is asked, because that would quietly resolve a relative one from
// the working folder.
Status CheckDestination(const std::string& dest, const std::string& server_dir) {
  if (dest.empty()) return Status::Ok();
  if (!IsAbsPath(dest)) return InvalidError("backup destination must be an absolute folder path");
  switch (PlaceFolder(dest, server_dir)) {
    case FolderPlacement::kInsideResolved:
      return InvalidError("backup destination resolves inside the server folder");
    case FolderPlacement::kInsideAsWritten:
      return InvalidError("backup destination must be outside the server folder");
    case FolderPlacement::kOutside:
      break;
  }
  return Status::Ok();
}

// The checks of one job after its ID.
Status CheckJobCommand(const ProJob& job) {
  // The length is counted in bytes. Line controls are looked for in the untrimmed command, so "say
  // hi" with a trailing line break is refused, not trimmed into shape.
  if (job.minutes < 1 || job.minutes > kMaxJobMinutes || job.command.size() > kMaxJobCommand ||
      TrimSpace(job.command).empty() || HasLineControl(job.command)) {
    return InvalidError(std::string(kJobCommandText));
  }
  std::string_view line = TrimSpace(job.command);
  if (StartsWith(line, "/")) line.remove_prefix(1);
  std::vector<std::string_view> words = Fields(line);
  // Reached by a command that is only a slash: it passed the check for blank text above but has no
  // words left.
  if (words.empty()) return InvalidError("task command is empty");
  std::string first = ToLower(words[0]);
  // A namespace in front must not hide the command: "/Minecraft:STOP now" gives "minecraft:stop"
  // and then "stop", which is refused. Only the first word counts, so "say stop" is allowed.
  size_t colon = first.rfind(':');
  if (colon != std::string::npos) first = first.substr(colon + 1);
  if (first == "stop" || first == "restart" || first == "reload" || first == "rl") {
    return InvalidError("use the restart scheduler for lifecycle commands; reload is not supported");
  }
  return Status::Ok();
}

// Checks jobs in list order, remembering the IDs seen.
class JobChecker {
 public:
  // Holds the IDs of one list, so each policy needs a fresh checker. Empty IDs and those with a
  // slash, backslash or line break get the same message as duplicates.
  Status Check(const ProJob& job) {
    if (job.id.empty() || seen_.count(job.id) > 0 ||
        job.id.find_first_of("/\\\r\n") != std::string::npos) {
      return InvalidError("task IDs must be unique");
    }
    // Remembered before the command is checked, so an ID stays taken even if its job is refused;
    // this matters to ClampStoredPolicy, which goes on to the next job.
    seen_.insert(job.id);
    return CheckJobCommand(job);
  }

 private:
  std::set<std::string> seen_;
};

Status ReadProJobJson(const Json& value, ProJob* j) {
  JsonFieldReader r(value, "proJob");
  r.Read("id", j->id);
  r.Read("command", j->command);
  r.Read("minutes", j->minutes);
  r.Read("enabled", j->enabled);
  return r.status();
}

// Text safe to put on one history line.
std::string OneLine(std::string_view s) {
  std::string out;
  // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text whole; a line feed between "a" and
  // "b" gives "a?b".
  for (char c : s) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return out;
}

}  // namespace

ProPolicy DefaultProPolicy() {
  ProPolicy p;
  p.keep_backups = kDefaultKeepBackups;
  return p;
}

void WriteJson(JsonWriter& w, const ProJob& j) {
  w.BeginObject();
  w.Field("id", j.id);
  w.Field("command", j.command);
  w.Field("minutes", j.minutes);
  w.Field("enabled", j.enabled);
  w.EndObject();
}

void WriteJson(JsonWriter& w, const ProPolicy& p) {
  w.BeginObject();
  w.Field("backupMinutes", p.backup_minutes);
  w.Field("keepBackups", p.keep_backups);
  w.Field("backupDestination", p.backup_destination);
  w.Field("maintenance", p.maintenance);
  w.Key("jobs").BeginArray();
  for (const auto& j : p.jobs) WriteJson(w, j);
  w.EndArray();
  if (!p.backup_mode.empty()) w.Field("backupMode", p.backup_mode);
  w.EndObject();
}

Status ReadProPolicyJson(const Json& value, ProPolicy* p) {
  JsonFieldReader r(value, "proPolicy");
  r.Read("backupMinutes", p->backup_minutes);
  r.Read("keepBackups", p->keep_backups);
  r.Read("backupDestination", p->backup_destination);
  r.Read("maintenance", p->maintenance);
  r.Read("backupMode", p->backup_mode);
  // The jobs are read even if a plain field failed, but the error of the plain fields is the one
  // reported.
  Status jobs = ReadJsonRecordList(r.Find("jobs"), "proPolicy.jobs", "[]proJob", ReadProJobJson,
                                   &p->jobs);
  return r.status().ok() ? jobs : r.status();
}

Result<ProPolicy> DecodeProPolicy(const Json& body) {
  ProPolicy p;
  // Checks only that the JSON can be read as a policy; ranges and folders are left to
  // ValidateProPolicy.
  TRY(ReadProPolicyJson(body, &p));
  return p;
}

// Stops at the first fault, so the caller learns of one problem at a time. Disabled jobs are
// checked like the others, and one bad command among them refuses the whole policy.
Status ValidateProPolicy(const ProPolicy& p, const std::string& server_dir) {
  TRY(CheckBackupMinutes(p.backup_minutes));
  TRY(CheckKeepBackups(p.keep_backups));
  TRY(CheckDestination(p.backup_destination, server_dir));
  TRY(CheckBackupMode(p.backup_mode));
  if (p.jobs.size() > kMaxProJobs) return InvalidError("maximum 20 recurring tasks");
  JobChecker checker;
  for (const auto& job : p.jobs) TRY(checker.Check(job));
  return Status::Ok();
}

// Changes the policy in place and returns an empty list when there was nothing to change. Each
// line is built before its value is overwritten, as it quotes the old one.
std::vector<std::string> ClampStoredPolicy(ProPolicy* p, const std::string& server_dir) {
  std::vector<std::string> changes;
  if (!CheckBackupMinutes(p->backup_minutes).ok()) {
    changes.push_back(StrFormat("backupMinutes %d (now 0)", p->backup_minutes));
    p->backup_minutes = 0;
  }
  if (!CheckKeepBackups(p->keep_backups).ok()) {
    changes.push_back(
        StrFormat("keepBackups %d (now %d)", p->keep_backups, kDefaultKeepBackups));
    p->keep_backups = kDefaultKeepBackups;
  }
  if (Status st = CheckDestination(p->backup_destination, server_dir); !st.ok()) {
    changes.push_back("backupDestination " + OneLine(p->backup_destination) +
                      " (now the default folder: " + st.message() + ")");
    p->backup_destination.clear();
  }
  if (!CheckBackupMode(p->backup_mode).ok()) {
    changes.push_back("backupMode " + OneLine(p->backup_mode) + " (now stop)");
    p->backup_mode.clear();
  }
  JobChecker checker;
  // Jobs are never removed, only disabled, so the owner can still see and correct them. Jobs
  // already disabled go through the checker too, since their IDs count as taken, but they are not
  // reported.
  for (size_t i = 0; i < p->jobs.size(); i++) {
    ProJob& job = p->jobs[i];
    Status st = checker.Check(job);
    // The limit goes by position in the list, disabled jobs included; a job past it is switched
    // off even when it is valid in itself.
    if (st.ok() && i >= kMaxProJobs) st = InvalidError("maximum 20 recurring tasks");
    if (!st.ok() && job.enabled) {
      changes.push_back("task \"" + OneLine(job.id) + "\" disabled (" + st.message() + ")");
      job.enabled = false;
    }
  }
  return changes;
}

// Gives each server folder its own subfolder, so several can share one destination. The name is
// the first 16 hex digits of a digest of the path exactly as passed: "/srv/a" and "/srv/a/" lead
// to different folders, and a moved server no longer finds its earlier backups.
std::string ProDir(const ProPolicy& p, const std::string& server_dir,
                   const std::string& data_dir) {
  std::string base =
      p.backup_destination.empty() ? JoinPath(data_dir, "pro-backups") : p.backup_destination;
  // SHA-256 of an in-memory string fails only when memory runs out.
  std::string hex = HexDigestOf(DigestAlgorithm::kSha256, server_dir).value_or(std::string(64, '0')).substr(0, 16);
  return JoinPath(base, "server-" + hex);
}

Status RequirePro(bool bridge_installed) {
  if (bridge_installed) return Status::Ok();
  return ForbiddenError("install the required Pro companion from the setup popup");
}

}  // namespace cobbleden
