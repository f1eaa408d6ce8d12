// The owner's automation preferences ("automation.json") and the rows of
// the plugin update list that the automation state keeps.
#ifndef COBBLEDEN_AUTOMATION_AUTOMATION_SETTINGS_H_
#define COBBLEDEN_AUTOMATION_AUTOMATION_SETTINGS_H_

#include <map>
#include <string>
#include <vector>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/status.h"

namespace cobbleden {

// Accepted restart intervals: 0 (no scheduled restarts) or this range.
inline constexpr int kMinRestartMinutes = 15;
inline constexpr int kMaxRestartMinutes = 10080;

struct AutomationSettings {
  bool auto_update = false;
  int restart_minutes = 0;  // 0: no scheduled restarts
  // Project IDs whose value is true are never updated. Never absent.
  std::map<std::string, bool> excluded;

  bool operator==(const AutomationSettings&) const = default;
};

// {"autoUpdate", "restartMinutes", "excluded"} in this order.
void WriteJson(JsonWriter& w, const AutomationSettings& s);
// Reads present keys over *s (absent keys keep their values); the first
// value of the wrong type is reported after the rest has been read.
Status ReadAutomationSettingsJson(const Json& value, AutomationSettings* s);
// A PUT body: every key left out takes its zero value.
Result<AutomationSettings> DecodeAutomationSettings(const Json& body);

// kInvalid "restart interval must be 15–10080 minutes, or zero".
Status ValidateAutomationSettings(const AutomationSettings& s);

// One row of the plugin update list.
struct UpdateNotice {
  std::string project;
  std::string title;
  std::string current;
  std::string latest;  // "" when no compatible release was found
  bool available = false;
  std::string error;  // left out of the JSON when empty
  // Not in the JSON: the installed release the check compared against, so
  // an apply can tell that the plugin changed since.
  std::string seen_version_id = {};

  bool operator==(const UpdateNotice&) const = default;
};
void WriteJson(JsonWriter& w, const UpdateNotice& n);
void WriteJson(JsonWriter& w, const std::vector<UpdateNotice>& list);

}  // namespace cobbleden

#endif  // COBBLEDEN_AUTOMATION_AUTOMATION_SETTINGS_H_
