/*
 * Guards operations that need a stopped game server; on false the refusal is already written, so
 * callers just return.
 */
#include "api/handlers.h"

#include <string>

namespace cobbleden::api {

bool RequireStopped(App& app, http::Response& res, std::string_view message, std::string_view hint) {
  if (!app.process().Running()) return true;
  http::Bad(res, ConflictError(std::string(message)).WithHint(std::string(hint)));
  return false;
}

}  // namespace cobbleden::api
