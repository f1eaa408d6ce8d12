/*
 * Gathers what is known about one server folder into a Workspace and writes that value as a JSON
 * object. BuildWorkspace looks the folder up in the record and fills the rest from its other
 * arguments; WriteJson then needs only the Workspace. A failed backup listing travels as data, an
 * error text beside an unset list, so the other fields are still written.
 */
#include "ops/workspace.h"

namespace cobbleden {

namespace {

template <typename T>
void WriteListOrNull(JsonWriter& w, std::string_view key, const std::vector<T>& list) {
  w.Key(key);
  if (list.empty()) {
    w.Null();
    return;
  }
  w.BeginArray();
  for (const auto& item : list) WriteJson(w, item);
  w.EndArray();
}

}  // namespace

void WriteJson(JsonWriter& w, const Workspace& ws) {
  w.BeginObject();
  w.Field("backupError", ws.backup_error);
  w.Key("backups");
  if (ws.backups) {
    WriteJson(w, *ws.backups);
  } else {
    w.Null();
  }
  if (ws.history.empty()) {
    w.Key("history").Null();
  } else {
    w.Field("history", ws.history);
  }
  w.Field("nextBackup", FormatInstant(ws.next_backup));
  w.Key("policy");
  WriteJson(w, ws.policy);
  WriteListOrNull(w, "profiles", ws.profiles);
  WriteListOrNull(w, "samples", ws.samples);
  w.Field("serverDir", ws.server_dir);
  // Unlike profiles and samples, an empty world list is written as [] and not as null.
  w.Key("worlds").BeginArray();
  for (const auto& world : ws.worlds) WriteJson(w, world);
  w.EndArray();
  w.EndObject();
}

Workspace BuildWorkspace(const std::string& server_dir, const ProData& record,
                         std::optional<std::vector<std::string>> history,
                         const Result<std::vector<BackupInfo>>& backups,
                         std::vector<WorldInfo> worlds) {
  Workspace ws;
  if (backups.ok()) {
    // An empty listing that succeeded still sets the optional, so WriteJson takes the list branch
    // and not the one for a failure.
    ws.backups = *backups;
  } else {
    ws.backup_error = backups.status().message();
  }
  if (history) ws.history = std::move(*history);
  auto next = record.next_backup.find(server_dir);
  if (next != record.next_backup.end()) ws.next_backup = next->second;
  auto policy = record.policies.find(server_dir);
  ws.policy = policy != record.policies.end() ? policy->second : DefaultProPolicy();
  ws.profiles = record.profiles;
  ws.samples = record.samples;
  ws.server_dir = server_dir;
  ws.worlds = std::move(worlds);
  return ws;
}

}  // namespace cobbleden
