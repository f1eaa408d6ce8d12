// Broadcast buttons: chat announcements the owner prepares per server
// folder (a label, a message with the placeholders {server} and {time}, a
// colour, bold, and an optional repeat interval). A broadcast reaches every
// player as "tellraw @a <json>", the JSON written by the panel's own writer,
// so nothing in the message can end the console line or add a command.
//
// The buttons of every server folder are kept in "pro-broadcasts.json" in
// the data directory; the schedules and the time each button was last sent
// live only in memory and count on the monotonic clock.
//
// Lock order: the operation lock (held by every caller) before mu_; mu_
// before the automation state's lock (taken by the note function) and the
// event hub's.
#ifndef COBBLEDEN_AUTOMATION_BROADCASTS_H_
#define COBBLEDEN_AUTOMATION_BROADCASTS_H_

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/status.h"
#include "base/steady_time.h"
#include "base/time_util.h"

namespace cobbleden {

class EventHub;

inline constexpr size_t kMaxBroadcasts = 40;
inline constexpr int kMaxBroadcastMinutes = 43200;
// A button is not sent again, by hand or by the scheduler, within this time.
inline constexpr std::chrono::seconds kBroadcastRepeatGuard{5};

struct BroadcastTemplate {
  std::string id;
  std::string label;
  std::string message;
  std::string color = "white";
  bool bold = false;
  int minutes = 0;  // 0: never sent automatically

  bool operator==(const BroadcastTemplate&) const = default;
};
// {"id", "label", "message", "color", "bold", "minutes"} in this order.
void WriteJson(JsonWriter& w, const BroadcastTemplate& t);
void WriteJson(JsonWriter& w, const std::vector<BroadcastTemplate>& list);
// A list as sent or stored (absent or null: empty); kInvalid on a value of
// the wrong type.
Status ReadBroadcastListJson(const Json* value, std::vector<BroadcastTemplate>* out);

// True when the text holds a character that would break or fake a console
// line: C0 controls, DEL, U+0085, U+2028 or U+2029.
bool HasConsoleControl(std::string_view text);

// The first rule a list breaks (kInvalid), in list order.
Status ValidateBroadcasts(const std::vector<BroadcastTemplate>& list);

// "tellraw @a {"bold":..,"color":..,"text":..}" with {server} and {time}
// (the local hh:mm of `at`) replaced in one left-to-right pass.
std::string BroadcastCommand(std::string_view server_name, WallTime at, const BroadcastTemplate& t);

// What sending needs: the console, and the task history.
struct BroadcastSink {
  std::function<Status(const std::string& command)> command;
  std::function<void(std::string_view line)> note;
};

class BroadcastState {
 public:
  using Clock = std::function<WallTime()>;
  using SteadyClock = std::function<SteadyTime()>;
  static constexpr const char* kFile = "pro-broadcasts.json";

  // `events` must outlive the state. The wall clock fills {time}; the
  // steady clock drives the schedules and the repeat guard.
  BroadcastState(std::string data_dir, EventHub* events, Clock wall = Now,
                 SteadyClock steady = SteadyNow);
  BroadcastState(const BroadcastState&) = delete;
  BroadcastState& operator=(const BroadcastState&) = delete;

  // Loads the file at start-up. A damaged file is kept aside and the panel
  // starts without buttons; a server folder whose list breaks the rules is
  // left out, and a copy of the file is kept aside first, with one
  // console line each.
  void Load();

  // The buttons of a server folder ([] when none).
  std::vector<BroadcastTemplate> List(const std::string& server_dir) const;
  // Validates and stores the list of a server folder and writes the file
  // (kInternal on failure, the old list stays); restarts the schedules of
  // that folder only.
  Status Save(const std::string& server_dir, std::vector<BroadcastTemplate> list);

  struct Preview {
    std::string command;
    std::string label;
  };
  // The command a button would send now (kNotFound "broadcast button not found").
  Result<Preview> Prepare(const std::string& server_dir, const std::string& server_name,
                          const std::string& id) const;
  // Sends a button by hand: kNotFound, kTooManyRequests within the repeat
  // guard, kConflict when the console refuses; records "Broadcast sent: ".
  Status Send(const std::string& server_dir, const std::string& server_name,
              const std::string& id, const BroadcastSink& sink);

  // One step of the scheduler. With `can_send` false (automation held,
  // companion missing, server stopped) every schedule is dropped, to begin
  // afresh when sending resumes; otherwise due buttons are sent, and new
  // ones are scheduled one interval ahead.
  void Tick(const std::string& server_dir, const std::string& server_name, bool can_send,
            const BroadcastSink& sink);

 private:
  static std::string Key(const std::string& server_dir, const std::string& id);
  const BroadcastTemplate* FindLocked(const std::string& server_dir, const std::string& id) const;
  Status WriteFileLocked() const;
  bool GuardedLocked(const std::string& key, SteadyTime now) const;

  // Constant after construction.
  const std::string data_dir_;
  EventHub* const events_;
  const Clock wall_;
  const SteadyClock steady_;

  mutable std::mutex mu_;
  // Guarded by mu_.
  std::map<std::string, std::vector<BroadcastTemplate>> templates_;
  std::map<std::string, SteadyTime> next_;  // by Key
  std::map<std::string, SteadyTime> sent_;  // by Key
  std::string active_root_;
};

}  // namespace cobbleden

#endif  // COBBLEDEN_AUTOMATION_BROADCASTS_H_
