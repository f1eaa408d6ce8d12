/*
 * Checks, over a table of console lines, that only the right prefix together with exactly the
 * right message counts as the server's answer.
 */
#include "server/console_answer.h"

#include <gtest/gtest.h>

namespace cobbleden {
namespace {

TEST(ConsoleAnswer, OnlyTheServersOwnLineCarriesTheAnswer) {
  // The coloured row splits its literal before "aSaved" because a hex escape takes in every hex
  // digit that follows, and "a" is one.
  struct Case {
    const char* line;
    bool answer;
  } cases[] = {
      {"[12:00:00 INFO]: Saved the game", true},
      {"[12:00:00 INFO]: Saved the game  ", true},
      {"[23:59:59] [Server thread/INFO]: Saved the game", true},
      {"\x1b[0m[12:00:00 INFO]: \xc2\xa7" "aSaved the game\x1b[m", true},
      // A player's chat, "say", a plugin, another thread or level, a bare
      // line, and a longer message.
      {"[12:00:00 INFO]: <Steve> Saved the game", false},
      {"[12:00:00 INFO]: [Not Secure] <Steve> Saved the game", false},
      {"[12:00:00 INFO]: [Server] Saved the game", false},
      {"[12:00:00 INFO]: [Backups] Saved the game", false},
      {"[12:00:00] [Async Chat Thread - #0/INFO]: Saved the game", false},
      {"[12:00:00 WARN]: Saved the game", false},
      {"Saved the game", false},
      {"[Server] Saved the game", false},
      {"[12:00:00 INFO]: Saved the game twice", false},
      {"[12:00:00 INFO]: Steve: Saved the game", false},
  };
  for (const Case& c : cases) {
    // The line is printed on failure to show which row broke.
    EXPECT_EQ(IsServerMessage(c.line, "Saved the game"), c.answer) << c.line;
  }
  // Chat does have a message; only the comparison in IsServerMessage turns it away.
  EXPECT_EQ(ServerInfoMessage("[12:00:00 INFO]: <Steve> hi").value_or("-"), "<Steve> hi");
  EXPECT_FALSE(ServerInfoMessage("\tat java.base/java.lang.Thread.run(Thread.java:840)").has_value());
}

}  // namespace
}  // namespace cobbleden
