/*
 * Turns stored announcement buttons into tellraw console lines and decides when they go out. Lists
 * come in through Load or Save, must pass ValidateBroadcasts, and land in templates_ under their
 * server folder. Send and Tick take a button from there, build its line with BroadcastCommand and
 * hand it to the caller's sink. Both read and stamp sent_, so a manual send holds back a scheduled
 * one and the other way round. mu_ stays locked while the sink runs, so the sink's functions must
 * not call back into the same state object.
 */
#include "automation/broadcasts.h"

#include <optional>
#include <set>

#include "base/file_util.h"
#include "base/state_file.h"
#include "base/strings.h"
#include "events/event_hub.h"

namespace cobbleden {

namespace {

constexpr const char* kColors[] = {"white", "yellow", "gold",         "green",
                                   "aqua",  "red",    "light_purple", "gray"};

// The permitted bytes leave out NUL, which Key uses as its separator, so a validated ID cannot
// blur the border between folder and ID.
bool ValidBroadcastId(std::string_view id) {
  if (id.empty() || id.size() > 80) return false;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool KnownColor(std::string_view color) {
  for (const char* c : kColors) {
    if (color == c) return true;
  }
  return false;
}

Status ReadTemplateJson(const Json& value, BroadcastTemplate* t) {
  JsonFieldReader r(value, "broadcastTemplate");
  r.Read("id", t->id);
  r.Read("label", t->label);
  r.Read("message", t->message);
  r.Read("color", t->color);
  r.Read("bold", t->bold);
  r.Read("minutes", t->minutes);
  return r.status();
}

}  // namespace

void WriteJson(JsonWriter& w, const BroadcastTemplate& t) {
  w.BeginObject();
  w.Field("id", t.id);
  w.Field("label", t.label);
  w.Field("message", t.message);
  w.Field("color", t.color);
  w.Field("bold", t.bold);
  w.Field("minutes", t.minutes);
  w.EndObject();
}

void WriteJson(JsonWriter& w, const std::vector<BroadcastTemplate>& list) {
  w.BeginArray();
  for (const auto& t : list) WriteJson(w, t);
  w.EndArray();
}

// Entries are appended as they are read, so after an error out still holds those before the bad
// one; callers must go by the status.
Status ReadBroadcastListJson(const Json* value, std::vector<BroadcastTemplate>* out) {
  out->clear();
  if (!value || value->is_null()) return Status::Ok();
  if (!value->is_array()) return JsonTypeError(*value, "templates", "[]broadcastTemplate");
  for (const Json& e : *value) {
    if (!e.is_object()) return JsonTypeError(e, "templates", "broadcastTemplate");
    BroadcastTemplate t;
    // Drops the struct's default "white": an entry that supplies no colour then fails
    // ValidateBroadcasts instead of quietly turning white.
    t.color.clear();
    TRY(ReadTemplateJson(e, &t));
    out->push_back(std::move(t));
  }
  return Status::Ok();
}

bool HasConsoleControl(std::string_view text) {
  for (size_t i = 0; i < text.size(); i++) {
    // Without the cast, a platform with signed char would see UTF-8 bytes from 0x80 up as
    // negative, and the test below 0x20 would reject ordinary accented text.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0085 is C2 85; U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      return true;
    }
    // Masking the lowest bit matches A8 and A9 in one comparison; the neighbour A7 becomes A6 and
    // passes.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      return true;
    }
  }
  return false;
}

Status ValidateBroadcasts(const std::vector<BroadcastTemplate>& list) {
  if (list.size() > kMaxBroadcasts) {
    return InvalidError("up to 40 broadcast buttons are supported");
  }
  std::set<std::string> seen;
  for (const BroadcastTemplate& t : list) {
    // A malformed ID stops the condition before the insert; for a well-formed one, second is false
    // when an earlier button already took it.
    if (!ValidBroadcastId(t.id) || !seen.insert(t.id).second) {
      return InvalidError("broadcast IDs must be unique and valid");
    }
    if (IsBlank(t.label) || t.label.size() > 100) {
      return InvalidError("broadcast labels must be 1–100 bytes");
    }
    if (HasConsoleControl(t.label)) {
      return InvalidError("broadcast labels must not contain control characters or line breaks");
    }
    // Line breaks are accepted here, unlike in labels: the message reaches the console as a JSON
    // string, where a newline is written as backslash n, while labels go into the history notes as
    // they are.
    if (IsBlank(t.message) || t.message.size() > 2000) {
      return InvalidError("broadcast messages must be 1–2000 bytes");
    }
    if (!KnownColor(t.color)) return InvalidError("choose a supported broadcast color");
    if (t.minutes < 0 || t.minutes > kMaxBroadcastMinutes) {
      return InvalidError("announcement interval must be 0–43200 minutes");
    }
  }
  return Status::Ok();
}

// Replaced text goes straight to the output and is not scanned again, so a server named "{time}
// Land" keeps its braces. An unknown placeholder is copied byte by byte.
std::string BroadcastCommand(std::string_view server_name, WallTime at, const BroadcastTemplate& t) {
  std::string text;
  std::string_view m = t.message;
  size_t i = 0;
  while (i < m.size()) {
    // substr shortens its result near the end of the message, so a cut-off "{serv" simply fails to
    // match and needs no length check.
    if (m.substr(i, 8) == "{server}") {
      text.append(server_name);
      i += 8;
    } else if (m.substr(i, 6) == "{time}") {
      text += FormatLocal(at, "%H:%M");
      i += 6;
    } else {
      text.push_back(m[i++]);
    }
  }
  JsonWriter w;
  w.BeginObject().Field("bold", t.bold).Field("color", t.color).Field("text", text).EndObject();
  // The writer leaves DEL and U+0085 as they are (valid JSON); escape them
  // too, so the console line holds printable characters only. Those bytes
  // occur only inside the strings.
  std::string json;
  const std::string& raw = w.str();
  for (size_t k = 0; k < raw.size(); k++) {
    const auto c = static_cast<unsigned char>(raw[k]);
    if (c == 0x7F) {
      json += "\\u007f";
    } else if (c == 0xC2 && k + 1 < raw.size() && static_cast<unsigned char>(raw[k + 1]) == 0x85) {
      json += "\\u0085";
      k++;
    } else {
      json.push_back(raw[k]);
    }
  }
  return "tellraw @a " + json;
}

BroadcastState::BroadcastState(std::string data_dir, EventHub* events, Clock wall,
                               SteadyClock steady)
    : data_dir_(std::move(data_dir)),
      events_(events),
      wall_(std::move(wall)),
      steady_(std::move(steady)) {}

// The NUL keeps pairs apart that would otherwise join to the same text, such as folder "/a" with
// ID "bc" and folder "/ab" with ID "c".
std::string BroadcastState::Key(const std::string& server_dir, const std::string& id) {
  std::string key = server_dir;
  key.push_back('\0');
  key += id;
  return key;
}

// Replaces the whole in-memory state, including schedules and repeat guards, even when the file
// turns out to be unusable.
void BroadcastState::Load() {
  const std::string path = JoinPath(data_dir_, kFile);
  std::vector<std::string> warnings;
  {
    std::lock_guard lock(mu_);
    templates_.clear();
    next_.clear();
    sent_.clear();
    StateFileRead read = ReadStateFile(path);
    // A file that parses but has the wrong top-level kind joins the damaged case below; clearing
    // the value keeps the folder loop from running on it.
    if (read.value && !read.value->is_object()) {
      read.problem = std::string("the file holds a JSON ") + JsonKindName(*read.value) + " value";
      read.value.reset();
    }
    if (!read.problem.empty()) {
      warnings.push_back(
          DamagedStateMessage(path, read.problem, KeepStateFileAside(path, false), false));
    }
    if (read.value) {
      std::vector<std::string> dropped;
      for (const auto& [dir, value] : read.value->items()) {
        std::vector<BroadcastTemplate> list;
        Status st = ReadBroadcastListJson(&value, &list);
        // One bad button drops its folder's whole list, but the other folders still load.
        if (st.ok()) st = ValidateBroadcasts(list);
        if (!st.ok()) {
          dropped.push_back(dir + ": " + st.message());
          continue;
        }
        templates_[dir] = std::move(list);
      }
      if (!dropped.empty()) {
        // The next save rewrites the file without them: keep what was there.
        const Result<std::string> aside = KeepStateFileAside(path, true);
        for (const auto& d : dropped) {
          warnings.push_back("Broadcast buttons of " + d + "; those buttons were left out" +
                             (aside.ok() ? " (the old file is kept as " + *aside + ")" : ""));
        }
      }
    }
  }
  // Warnings are gathered under mu_ and published after it is released, so the event hub is not
  // entered with the lock held.
  for (const auto& w : warnings) events_->Publish(w, "warn");
}

std::vector<BroadcastTemplate> BroadcastState::List(const std::string& server_dir) const {
  std::lock_guard lock(mu_);
  auto it = templates_.find(server_dir);
  return it == templates_.end() ? std::vector<BroadcastTemplate>{} : it->second;
}

// Call with mu_ held. The file is rewritten with the lists of every folder, not just the changed
// one.
Status BroadcastState::WriteFileLocked() const {
  JsonWriter w(2);
  w.BeginObject();
  for (const auto& [dir, list] : templates_) {
    w.Key(dir);
    WriteJson(w, list);
  }
  w.EndObject();
  return WriteFileDurably(JoinPath(data_dir_, kFile), w.str(), 0600);
}

Status BroadcastState::Save(const std::string& server_dir, std::vector<BroadcastTemplate> list) {
  TRY(ValidateBroadcasts(list));
  std::lock_guard lock(mu_);
  auto old = templates_.find(server_dir);
  // An empty optional means the folder had no entry, which differs from having an empty list:
  // undoing a failed write then erases the new entry instead of leaving an empty one.
  std::optional<std::vector<BroadcastTemplate>> previous;
  if (old != templates_.end()) previous = old->second;
  templates_[server_dir] = std::move(list);
  if (Status written = WriteFileLocked(); !written.ok()) {
    if (previous) {
      templates_[server_dir] = std::move(*previous);
    } else {
      templates_.erase(server_dir);
    }
    return written.WithCode(Code::kInternal);
  }
  const std::string prefix = Key(server_dir, "");
  // Only next_ is pruned. The next Tick that may send schedules the buttons anew, while sent_
  // stays, so saving a list does not lift the repeat guard.
  for (auto it = next_.begin(); it != next_.end();) {
    it = StartsWith(it->first, prefix) ? next_.erase(it) : std::next(it);
  }
  return Status::Ok();
}

// The pointer leads into templates_, so it is good only while the caller keeps mu_ locked.
const BroadcastTemplate* BroadcastState::FindLocked(const std::string& server_dir,
                                                    const std::string& id) const {
  auto it = templates_.find(server_dir);
  if (it == templates_.end()) return nullptr;
  for (const auto& t : it->second) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

// The comparison is strict: 4.9 seconds after a send the button is still held back, at exactly 5
// seconds it is free.
bool BroadcastState::GuardedLocked(const std::string& key, SteadyTime now) const {
  auto it = sent_.find(key);
  return it != sent_.end() && now - it->second < kBroadcastRepeatGuard;
}

// Neither consults nor stamps sent_, so a preview works within the repeat guard and does not start
// one.
Result<BroadcastState::Preview> BroadcastState::Prepare(const std::string& server_dir,
                                                        const std::string& server_name,
                                                        const std::string& id) const {
  std::lock_guard lock(mu_);
  const BroadcastTemplate* t = FindLocked(server_dir, id);
  if (!t) return NotFoundError("broadcast button not found");
  return Preview{BroadcastCommand(server_name, wall_(), *t), t->label};
}

Status BroadcastState::Send(const std::string& server_dir, const std::string& server_name,
                            const std::string& id, const BroadcastSink& sink) {
  std::lock_guard lock(mu_);
  const BroadcastTemplate* t = FindLocked(server_dir, id);
  if (!t) return NotFoundError("broadcast button not found");
  const std::string key = Key(server_dir, id);
  const SteadyTime now = steady_();
  if (GuardedLocked(key, now)) {
    return Status::Error(Code::kTooManyRequests,
                         "wait five seconds before sending this broadcast again");
  }
  // TRY leaves before the stamp when the console refuses, so a failed send can be repeated at
  // once.
  TRY(sink.command(BroadcastCommand(server_name, wall_(), *t)).WithCode(Code::kConflict));
  sent_[key] = now;
  sink.note("Broadcast sent: " + t->label);
  return Status::Ok();
}

void BroadcastState::Tick(const std::string& server_dir, const std::string& server_name,
                          bool can_send, const BroadcastSink& sink) {
  std::lock_guard lock(mu_);
  // Schedules belong to the folder ticked last; switching folders and back starts the intervals
  // again.
  if (active_root_ != server_dir) {
    next_.clear();
    active_root_ = server_dir;
  }
  if (!can_send) {
    next_.clear();
    return;
  }
  auto it = templates_.find(server_dir);
  if (it == templates_.end()) return;
  const SteadyTime now = steady_();
  for (const BroadcastTemplate& t : it->second) {
    if (t.minutes == 0) continue;
    const std::string key = Key(server_dir, t.id);
    const auto interval = std::chrono::minutes(t.minutes);
    auto next = next_.find(key);
    // The first Tick that sees a button only sets its due time, so nothing is sent right after
    // start-up, a save or a pause.
    if (next == next_.end()) {
      next_[key] = now + interval;
      continue;
    }
    if (now < next->second) continue;
    // Counting from now instead of the old due time means missed periods are not made up: a
    // 10-minute button ticked 25 minutes late sends once and is next due 10 minutes later. Moving
    // the time before the send also makes a failed one wait a full interval.
    next->second = now + interval;
    // A button sent by hand a moment ago skips this period's send.
    if (GuardedLocked(key, now)) continue;
    const Status sent = sink.command(BroadcastCommand(server_name, wall_(), t));
    if (sent.ok()) {
      sent_[key] = now;
      sink.note("Scheduled broadcast sent: " + t.label);
    } else {
      sink.note("Scheduled broadcast failed: " + t.label);
    }
  }
}

}  // namespace cobbleden
