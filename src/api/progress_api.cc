/*
 * Answers with a snapshot of the tracked tasks as a "tasks" array, which stays empty when there
 * are none.
 */
#include "api/handlers.h"

namespace cobbleden::api {

void HandleProgress(App& app, http::Request& req, http::Response& res) {
  JsonWriter w;
  w.BeginObject();
  w.Key("tasks").BeginArray();
  for (const ProgressSnapshot& p : app.progress().Snapshot()) WriteJson(w, p);
  w.EndArray();
  w.EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

}  // namespace cobbleden::api
