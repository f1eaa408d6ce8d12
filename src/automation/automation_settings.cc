/*
 * Turns the automation settings and the update rows into JSON and reads the settings back. Reading
 * merges into a struct the caller supplies and carries on past a type error, so the caller gets
 * usable values along with the first error. The range check is a separate step: a decoded interval
 * may still be out of range until ValidateAutomationSettings has seen it.
 */
#include "automation/automation_settings.h"

namespace cobbleden {

void WriteJson(JsonWriter& w, const AutomationSettings& s) {
  w.BeginObject();
  w.Field("autoUpdate", s.auto_update);
  w.Field("restartMinutes", s.restart_minutes);
  w.Key("excluded").BeginObject();
  for (const auto& [project, excluded] : s.excluded) w.Field(project, excluded);
  w.EndObject();
  w.EndObject();
}

Status ReadAutomationSettingsJson(const Json& value, AutomationSettings* s) {
  JsonFieldReader r(value, "automationSettings");
  r.Read("autoUpdate", s->auto_update);
  r.Read("restartMinutes", s->restart_minutes);
  Status st = r.status();
  const Json* excluded = r.Find("excluded");
  // An explicit null counts as a missing key: the map stays as it was and no error is reported.
  if (excluded && !excluded->is_null()) {
    if (!excluded->is_object()) {
      if (st.ok()) {
        st = JsonTypeError(*excluded, "automationSettings.excluded", "map[string]bool");
      }
    } else {
      // The map is built aside and replaces the old one whole, so earlier entries are not merged
      // in. {"a":true,"b":1} leaves only "a" and reports the type error for "b".
      std::map<std::string, bool> out;
      for (auto it = excluded->begin(); it != excluded->end(); ++it) {
        if (it.value().is_boolean()) {
          out[it.key()] = it.value().get<bool>();
        } else if (st.ok()) {
          st = JsonTypeError(it.value(), "automationSettings.excluded", "bool");
        }
      }
      s->excluded = std::move(out);
    }
  }
  return st;
}

Result<AutomationSettings> DecodeAutomationSettings(const Json& body) {
  AutomationSettings s;
  TRY(ReadAutomationSettingsJson(body, &s));
  return s;
}

Status ValidateAutomationSettings(const AutomationSettings& s) {
  if (s.restart_minutes == 0 ||
      (s.restart_minutes >= kMinRestartMinutes && s.restart_minutes <= kMaxRestartMinutes)) {
    return Status::Ok();
  }
  return InvalidError("restart interval must be 15–10080 minutes, or zero");
}

void WriteJson(JsonWriter& w, const UpdateNotice& n) {
  w.BeginObject();
  w.Field("project", n.project);
  w.Field("title", n.title);
  w.Field("current", n.current);
  w.Field("latest", n.latest);
  w.Field("available", n.available);
  if (!n.error.empty()) w.Field("error", n.error);
  w.EndObject();
}

void WriteJson(JsonWriter& w, const std::vector<UpdateNotice>& list) {
  w.BeginArray();
  for (const auto& n : list) WriteJson(w, n);
  w.EndArray();
}

}  // namespace cobbleden
