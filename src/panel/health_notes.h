// The dashboard's plain-language health notes, judged from a few facts
// about the server and the host.
#ifndef COBBLEDEN_PANEL_HEALTH_NOTES_H_
#define COBBLEDEN_PANEL_HEALTH_NOTES_H_

#include <chrono>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "host/stats.h"

namespace cobbleden {

struct HealthNote {
  std::string level;  // "good", "info", "warn" or "bad"
  std::string text;
};

void WriteJson(JsonWriter& w, const HealthNote& n);

// Everything the health notes are judged from.
struct HealthFacts {
  bool first_run_done = false;
  bool folder_exists = false;
  bool running = false;
  bool ping_online = false;
  std::chrono::nanoseconds uptime{0};
  std::string last_exit_error;
  int server_port = 0;
  double tps = 0;
  SystemStats stats;
  // The configured Minecraft version and the Java major version it needs
  // (0 when unknown).
  std::string minecraft_version;
  int required_java = 0;
};

// The notes in the order the dashboard shows them: the server-state (or
// missing-folder) note first, then Java, memory and tick rate. A Java that
// is found but older than the server's version needs is a warning that names
// the version needed, not a good note.
std::vector<HealthNote> BuildHealthNotes(const HealthFacts& facts);

}  // namespace cobbleden

#endif  // COBBLEDEN_PANEL_HEALTH_NOTES_H_
