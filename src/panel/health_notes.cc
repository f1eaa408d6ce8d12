/*
 * Turns a snapshot of facts into a list of short notes, each with a level and a text.
 * BuildHealthNotes asks one question per subject and adds one note for each, except that tick rate
 * may add none and an unfinished setup cuts the list to a single note. Nothing is measured or
 * stored here, so the same facts give the same notes.
 */
#include "panel/health_notes.h"

#include "base/strings.h"

namespace cobbleden {

namespace {

// The order of the tests matters: each one relies on the earlier ones having returned.
HealthNote ServerStateNote(const HealthFacts& f) {
  // The cast drops fractions, so 90.999 s counts as 90 and is still "starting"; the bad note
  // begins at 91 s.
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(f.uptime).count();
  if (f.running && f.ping_online) {
    return {"good", StrFormat("Minecraft is ONLINE on port %d. It is ready for players.", f.server_port)};
  }
  if (f.running && seconds > 90) {
    return {"bad", StrFormat("Java is still running, but Minecraft has not opened port %d after %lld "
                             "seconds. Check Console for the startup error.",
                             f.server_port, static_cast<long long>(seconds))};
  }
  if (f.running) {
    return {"warn", StrFormat("Minecraft is STARTING. Wait for the green ONLINE light before "
                              "connecting. Port %d is not ready yet.",
                              f.server_port)};
  }
  // Only a stopped server gets this far, so the error of an earlier run is not shown while a new
  // one is up.
  if (!f.last_exit_error.empty()) {
    return {"bad", "Minecraft is OFFLINE. The last Java process exited with: " + f.last_exit_error +
                       ". Open Console for details."};
  }
  return {"info",
          "Minecraft is OFFLINE. Starting Cobbleden does not automatically start Minecraft; "
          "press Start Server when you are ready."};
}

// An unknown version on either side gives false: a major of 0 fails the second test, and a
// requirement of 0 is never above a positive major.
bool JavaTooOld(const HealthFacts& f) {
  return f.stats.java_found && f.stats.java_major > 0 && f.required_java > f.stats.java_major;
}

std::string OldJavaText(const HealthFacts& f) {
  return StrFormat("Java %d is installed, but Minecraft %s needs Java %d or newer. Install Java %d "
                   "or newer (Setup \u2192 Java Helper installs Java 25), then choose it as the Java "
                   "executable in Server Settings.",
                   f.stats.java_major, f.minecraft_version.c_str(), f.required_java, f.required_java);
}

}  // namespace

void WriteJson(JsonWriter& w, const HealthNote& n) {
  w.BeginObject().Field("level", n.level).Field("text", n.text).EndObject();
}

std::vector<HealthNote> BuildHealthNotes(const HealthFacts& f) {
  std::vector<HealthNote> notes;
  if (!f.first_run_done) {
    notes.push_back({"info", "Finish the setup wizard to create or import a server."});
    return notes;
  }
  // A missing folder replaces the state note even while the server runs; the Java and memory notes
  // still follow.
  if (!f.folder_exists) {
    notes.push_back({"bad",
                     "The configured Minecraft server folder is missing. Reconnect/import it or "
                     "start fresh."});
  } else {
    notes.push_back(ServerStateNote(f));
  }
  if (JavaTooOld(f)) {
    notes.push_back({"warn", OldJavaText(f)});
  } else if (f.stats.java_found) {
    notes.push_back({"good", "Java detected: " + f.stats.java_version});
  } else {
    notes.push_back({"bad", "Java was not found. Use Setup \u2192 Java Helper."});
  }
  // The total is tested first to keep a zero out of the division. With 1000 in total, 99 free
  // warns and 100 does not.
  if (f.stats.memory_total > 0 &&
      double(f.stats.memory_free) / double(f.stats.memory_total) < 0.1) {
    notes.push_back({"warn", "This computer is low on available RAM."});
  } else {
    notes.push_back({"good", "System memory has breathing room."});
  }
  // The figures of a stopped server describe its last session, not how it
  // runs now, so they give no tick-rate note.
  if (!f.running || f.tps <= 0) {
  } else if (f.tps >= 19) {
    notes.push_back({"good", "Server TPS is healthy."});
  } else {
    // The choice uses the exact figure but the text rounds it, so 18.96 warns and reads "19.0".
    notes.push_back({"warn", StrFormat("Server TPS is %.1f; watch for lag.", f.tps)});
  }
  return notes;
}

}  // namespace cobbleden
