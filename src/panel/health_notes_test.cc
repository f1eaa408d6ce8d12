/*
 * Checks the notes' texts, levels and order from hand-made facts, with no server or host involved.
 * The tests start mostly from one healthy, stopped baseline and change only the facts they are
 * about. Where the whole list matters it is compared as one string; otherwise a note is picked by
 * its position, which relies on the state note coming first and the Java note second.
 */
#include "panel/health_notes.h"

#include <gtest/gtest.h>

namespace cobbleden {
namespace {

using namespace std::chrono_literals;

// Leaves `running` false, so a test that needs a live server must switch it on. The required Java
// version stays 0, which keeps the too-old warning away until a test sets it.
HealthFacts RunningServer() {
  HealthFacts f;
  f.first_run_done = true;
  f.folder_exists = true;
  f.server_port = 25565;
  f.stats.java_found = true;
  f.stats.java_version = "openjdk version \"21.0.2\"";
  f.stats.memory_total = 1000;
  f.stats.memory_free = 500;
  return f;
}

// Puts one "level: text" line per note in a single string, so one comparison covers the texts, the
// levels, the order and the number of notes.
std::string Notes(const HealthFacts& f) {
  std::string out;
  for (const HealthNote& n : BuildHealthNotes(f)) out += n.level + ": " + n.text + "\n";
  return out;
}

// The missing folder would earn a bad note of its own after setup; its absence here shows that the
// unfinished setup ends the list at once.
TEST(HealthNotes, BeforeSetupOnlyTheWizardNote) {
  HealthFacts f;
  f.folder_exists = false;
  EXPECT_EQ(Notes(f), "info: Finish the setup wizard to create or import a server.\n");
}

// Each case edits the baseline and looks at the first note only. The pair at 90.999 s and 91 s
// pins the limit between starting and silent, and the last case shows that a missing folder wins
// over a running server.
TEST(HealthNotes, ServerStateNoteComesFirst) {
  struct Case {
    const char* name;
    std::function<void(HealthFacts&)> change;
    const char* first;
  } cases[] = {
      {"online", [](HealthFacts& f) { f.running = true; f.ping_online = true; },
       "good: Minecraft is ONLINE on port 25565. It is ready for players."},
      {"starting at 90 s", [](HealthFacts& f) { f.running = true; f.uptime = 90s + 999ms; },
       "warn: Minecraft is STARTING. Wait for the green ONLINE light before connecting. Port 25565 "
       "is not ready yet."},
      {"silent at 91 s", [](HealthFacts& f) { f.running = true; f.uptime = 91s; },
       "bad: Java is still running, but Minecraft has not opened port 25565 after 91 seconds. Check "
       "Console for the startup error."},
      {"crashed", [](HealthFacts& f) { f.last_exit_error = "exit status 1"; },
       "bad: Minecraft is OFFLINE. The last Java process exited with: exit status 1. Open Console "
       "for details."},
      {"stopped", [](HealthFacts&) {},
       "info: Minecraft is OFFLINE. Starting Cobbleden does not automatically start Minecraft; "
       "press Start Server when you are ready."},
      {"folder missing", [](HealthFacts& f) { f.folder_exists = false; f.running = true; },
       "bad: The configured Minecraft server folder is missing. Reconnect/import it or start "
       "fresh."},
  };
  for (const Case& c : cases) {
    HealthFacts f = RunningServer();
    c.change(f);
    std::vector<HealthNote> notes = BuildHealthNotes(f);
    // Ends the test on an empty list, since the next line reads element 0.
    ASSERT_FALSE(notes.empty()) << c.name;
    EXPECT_EQ(notes[0].level + ": " + notes[0].text, c.first) << c.name;
  }
}

// One set of facts is changed in three steps, and each step keeps the changes of the one before.
TEST(HealthNotes, JavaMemoryAndTickRate) {
  HealthFacts f = RunningServer();
  f.running = true;
  f.ping_online = true;
  // The lowest figure that still counts as healthy.
  f.tps = 19.0;
  EXPECT_EQ(Notes(f),
            "good: Minecraft is ONLINE on port 25565. It is ready for players.\n"
            "good: Java detected: openjdk version \"21.0.2\"\n"
            "good: System memory has breathing room.\n"
            "good: Server TPS is healthy.\n");

  // Below 19, yet it prints as "19.0" with one decimal: the level must follow the exact figure and
  // not the rounded one.
  f.tps = 18.96;
  f.stats.java_found = false;
  f.stats.memory_free = 99;  // 9.9 %
  std::vector<HealthNote> notes = BuildHealthNotes(f);
  // The positions read below go up to 3, so a shorter list has to stop the test here.
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[1].text, "Java was not found. Use Setup \u2192 Java Helper.");
  EXPECT_EQ(notes[2].level, "warn");
  EXPECT_EQ(notes[2].text, "This computer is low on available RAM.");
  EXPECT_EQ(notes[3].text, "Server TPS is 19.0; watch for lag.");

  // A tick rate of 0 drops the last note even though the server runs, which takes the list from
  // four notes to three.
  f.tps = 0;
  f.stats.memory_total = 0;  // unknown memory counts as fine
  notes = BuildHealthNotes(f);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[2].text, "System memory has breathing room.");
}

// 20.0 would give the healthy note and 12.5 the lag warning, so both branches are shown to stay
// silent for a stopped server.
TEST(HealthNotes, AStoppedServerHasNoTickRateNote) {
  // The figures last read from the console belong to the last session.
  for (double tps : {20.0, 12.5}) {
    HealthFacts f = RunningServer();
    f.tps = tps;
    EXPECT_EQ(Notes(f),
              "info: Minecraft is OFFLINE. Starting Cobbleden does not automatically start "
              "Minecraft; press Start Server when you are ready.\n"
              "good: Java detected: openjdk version \"21.0.2\"\n"
              "good: System memory has breathing room.\n")
        << tps;
    // An exit error swaps the text of the state note but adds none: state, Java and memory still
    // make three.
    f.last_exit_error = "exit status 1";
    EXPECT_EQ(BuildHealthNotes(f).size(), 3u) << tps;
  }
}

// The cases cover a Java below, equal to and above the requirement, then an unknown value on
// either side, and last no Java at all.
TEST(HealthNotes, JavaOlderThanTheServerNeedsIsAWarning) {
  struct Case {
    bool found;
    int major;
    const char* minecraft;
    int required;
    const char* note;
  } cases[] = {
      {true, 17, "1.21.4", 21,
       "warn: Java 17 is installed, but Minecraft 1.21.4 needs Java 21 or newer. Install Java 21 or "
       "newer (Setup \u2192 Java Helper installs Java 25), then choose it as the Java executable in "
       "Server Settings."},
      {true, 21, "1.21.4", 21, "good: Java detected: java 21"},
      {true, 25, "1.21.4", 21, "good: Java detected: java 25"},
      {true, 17, "1.19.4", 17, "good: Java detected: java 17"},
      {true, 17, "", 0, "good: Java detected: java 17"},       // version unknown
      {true, 0, "1.21.4", 21, "good: Java detected: java 0"},  // major not readable
      {false, 0, "1.21.4", 21, "bad: Java was not found. Use Setup \u2192 Java Helper."},
  };
  for (const Case& c : cases) {
    HealthFacts f = RunningServer();
    f.stats.java_found = c.found;
    f.stats.java_major = c.major;
    // Built from the major version so that the expected good note tells the cases apart.
    f.stats.java_version = "java " + std::to_string(c.major);
    f.minecraft_version = c.minecraft;
    f.required_java = c.required;
    std::vector<HealthNote> notes = BuildHealthNotes(f);
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes[1].level + ": " + notes[1].text, c.note) << c.major << " " << c.minecraft;
  }
}

}  // namespace
}  // namespace cobbleden
