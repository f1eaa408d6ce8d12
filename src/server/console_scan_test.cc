/*
 * Feeds raw console lines to the scanner and checks which figures it reads, which failures it
 * recognises and which lines it hides. A line is wrapped in a ScannedLine, and ParseMetrics then
 * stores what it finds in a ConsoleMetrics, which also holds the deadlines of the time windows.
 * Times are passed in as arguments, so windows open and close here without any sleeping. Several
 * tests carry one ConsoleMetrics through all their steps, so the order of those steps matters. The
 * suppression tests parse a line first and then ask whether to hide it.
 */
#include "server/console_scan.h"

#include <gtest/gtest.h>

namespace cobbleden {
namespace {

using std::chrono::seconds;

// Lies well past SteadyTime(), the value that marks a closed window below, so even kNow -
// seconds(1) cannot be mistaken for it.
const SteadyTime kNow = SteadyTime() + std::chrono::hours(1);

// The fake and real servers' answers to "tps" and "mspt".
constexpr char kTpsPlain[] = "[12:00:00 INFO]: TPS from last 1m, 5m, 15m: 19.87, 20.0, 20.0";
// The literals are split after \xa7 because a hex escape swallows every hex digit that follows:
// joined up, "\xa7" and "a19.5" would be read as one oversized escape.
constexpr char kTpsColoured[] =
    "[12:00:00 INFO]: \xc2\xa7" "6TPS from last 1m, 5m, 15m: \xc2\xa7" "a19.5\xc2\xa7" "6, \xc2\xa7"
    "a20.0\xc2\xa7" "6, \xc2\xa7" "a20.0";
// An MSPT answer takes two lines: this header, then a row such as kRow with one avg/min/max triple
// per period. The figure wanted is the very first average, 1.2 in kRow.
constexpr char kHeader[] = "[12:00:00 INFO]: Server tick times (avg/min/max) from last 5s, 10s, 1m:";
constexpr char kHeaderColoured[] =
    "[12:00:00 INFO]: \xc2\xa7" "6Server tick times \xc2\xa7" "e(\xc2\xa7" "7avg\xc2\xa7" "e/\xc2\xa7"
    "7min\xc2\xa7" "e/\xc2\xa7" "7max\xc2\xa7" "e)\xc2\xa7" "6 from last 5s\xc2\xa7" "7,\xc2\xa7"
    "6 10s\xc2\xa7" "7,\xc2\xa7" "6 1m\xc2\xa7" "e:";
constexpr char kRow[] = "[12:00:00 INFO]: \xe2\x97\xb4 1.2/0.5/3.4, 1.1/0.5/3.4, 1.0/0.4/5.0";
// Escape sequences sit inside the first triple, between 2.5 and its slash, so the row can only
// match once they have been stripped.
constexpr char kRowAnsi[] =
    "[12:00:00 INFO]: \x1b[0;33;1m\xe2\x97\xb4 \x1b[0;32;1m2.5\x1b[m/0.5/3.4, 1.1/0.5/3.4, 1.0/0.4/5.0\x1b[m";

// Bracketed groups are removed only from the front of a line: in the third case "[d]" stays
// because text comes before it. Colour codes may stand before or between the prefixes, and blanks
// around the payload are trimmed.
TEST(MetricPayload, StripsColoursAndLogPrefixes) {
  struct Case {
    const char* line;
    const char* payload;
  } cases[] = {
      {kTpsPlain, "TPS from last 1m, 5m, 15m: 19.87, 20.0, 20.0"},
      {"[12:00:00 INFO]: [Server thread/INFO]:   hello  ", "hello"},
      {"[a] [b]: [c]text [d]", "text [d]"},
      {"\x1b[31m[12:00:00 WARN]\x1b[m: careful", "careful"},
      {"\xc2\xa7" "a[x]\xc2\xa7" "r done", "done"},
      {"no prefix", "no prefix"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MetricPayload(c.line), c.payload) << c.line;
}

// The words have to open the payload, so "note: " in front is enough to refuse a line. The
// "(avg/min/max)" part is required too, which the last case lacks.
TEST(TickTimesHeader, MatchesThePayloadStartIgnoringCase) {
  EXPECT_TRUE(TickTimesHeader(kHeader));
  EXPECT_TRUE(TickTimesHeader(kHeaderColoured));
  EXPECT_TRUE(TickTimesHeader("[x]: SERVER TICK TIMES (AVG/MIN/MAX) from last 5s"));
  EXPECT_FALSE(TickTimesHeader("[x]: note: Server tick times (avg/min/max)"));
  EXPECT_FALSE(TickTimesHeader("Server tick times from last 5s"));
}

// Two or four triples are refused, and so is other text around them, such as "x" or "ms"; a
// leading bullet or star is accepted. A comma can be a separator or a decimal mark: "9,2/1/3" has
// to split at the comma to give three triples, while "1,2/0,5/3,4, " keeps its inner commas as
// decimals.
TEST(TickTimesRow, NeedsExactlyThreeTriples) {
  struct Case {
    const char* payload;
    bool matches;
    double avg;
  } cases[] = {
      {"\xe2\x97\xb4 1.2/0.5/3.4, 1.1/0.5/3.4, 1.0/0.4/5.0", true, 1.2},
      {"* 7/1/9,2/1/3,4/4/4  ", true, 7},
      {"\xe2\x80\xa2 3.5/1/2, 1/1/1, 1/1/1", true, 3.5},
      {"1.2/0.5/3.4, 1.1/0.5/3.4", false, 0},
      {"1.2/0.5/3.4, 1.1/0.5/3.4, 1.0/0.4/5.0, 1/1/1", false, 0},
      {"x 1.2/0.5/3.4, 1.1/0.5/3.4, 1.0/0.4/5.0", false, 0},
      {"1.2/0.5/3.4, 1.1/0.5/3.4, 1.0/0.4/5.0 ms", false, 0},
      {"\xe2\x97\xb4 1,2/0,5/3,4, 1,1/0,5/3,4, 1,0/0,4/5,0", true, 1.2},
      {"12,3/0,5/3,4, 1,1/0,5/3,4", false, 0},
  };
  for (const Case& c : cases) {
    std::optional<double> avg;
    EXPECT_EQ(MatchTickTimesRow(c.payload, &avg), c.matches) << c.payload;
    // The average is compared only for matching rows. A match that left it empty would give -1,
    // which no case expects, and so would fail.
    if (c.matches) {
      EXPECT_EQ(avg.value_or(-1), c.avg) << c.payload;
    }
  }
}

// The first of the three figures is the one kept, 19.87 in the plain answer. Each step overwrites
// the value of the step before, and the last two lines must leave 12 in place.
TEST(ParseMetrics, ReadsTpsFromPlainAndColouredAnswers) {
  ConsoleMetrics m;
  ParseMetrics(m, ScannedLine(kTpsPlain), kNow);
  EXPECT_EQ(m.tps, 19.87);
  ParseMetrics(m, ScannedLine(kTpsColoured), kNow);
  EXPECT_EQ(m.tps, 19.5);
  ParseMetrics(m, ScannedLine("[x]: tps: 12"), kNow);
  EXPECT_EQ(m.tps, 12);
  // Lines without a figure leave it alone.
  ParseMetrics(m, ScannedLine("[x]: TPS is fine"), kNow);
  ParseMetrics(m, ScannedLine("[x]: Starting minecraft server"), kNow);
  EXPECT_EQ(m.tps, 12);
}

// A comma directly followed by a digit belongs to the figure, so "18,5, 19,9" starts with 18.5.
// This has to hold with colour codes around the figures as well.
TEST(ParseMetrics, ReadsFiguresWithADecimalComma) {
  struct Case {
    const char* header;  // "" for a one-line answer
    const char* line;
    double tps;
    double mspt;
  } cases[] = {
      {"", "[12:00:00 INFO]: TPS from last 1m, 5m, 15m: 18,5, 19,9, 20,0", 18.5, 0},
      {"", "[12:00:00 INFO]: \xc2\xa7" "6TPS from last 1m, 5m, 15m: \xc2\xa7" "a18,57\xc2\xa7" "6, \xc2\xa7"
           "a19,9\xc2\xa7" "6, \xc2\xa7" "a20,0", 18.57, 0},
      {"", "[12:00:00 INFO]: \x1b[0;33;1mTPS from last 1m, 5m, 15m: \x1b[0;32;1m17,25\x1b[m, 19,9, 20,0", 17.25, 0},
      // The dot form reads as before; a comma and a space end a figure.
      {"", "[12:00:00 INFO]: TPS from last 1m, 5m, 15m: 19.87, 20.0, 20.0", 19.87, 0},
      {"", "[12:00:00 INFO]: TPS from last 1m, 5m, 15m: 20, 19.5, 19", 20, 0},
      {"", "[x]: Average MSPT: 4,25", 0, 4.25},
      {kHeader, "[12:00:00 INFO]: \xe2\x97\xb4 12,3/0,5/3,4, 1,1/0,5/3,4, 1,0/0,4/5,0", 0, 12.3},
      {kHeaderColoured,
       "[12:00:00 INFO]: \xc2\xa7" "6\xe2\x97\xb4 \xc2\xa7" "a12,3\xc2\xa7" "7/\xc2\xa7" "a0,5\xc2\xa7" "7/\xc2\xa7"
       "a3,4\xc2\xa7" "e, \xc2\xa7" "a1,1\xc2\xa7" "7/\xc2\xa7" "a0,5\xc2\xa7" "7/\xc2\xa7" "a3,4\xc2\xa7" "e, \xc2\xa7"
       "a1,0\xc2\xa7" "7/\xc2\xa7" "a0,4\xc2\xa7" "7/\xc2\xa7" "a5,0",
       0, 12.3},
      {kHeader, "[12:00:00 INFO]: \xe2\x97\xb4 2,5/0,5/3,4, 1,1/0,5/3,4", 0, 0},  // two triples
  };
  // Metrics start fresh for each case, so the expected 0 in the other column also shows that a TPS
  // line does not set mspt and the reverse.
  for (const Case& c : cases) {
    ConsoleMetrics m;
    // A row counts only after a header, so the header is parsed first at the same time. One-line
    // answers have an empty string here and skip this step.
    if (*c.header) ParseMetrics(m, ScannedLine(c.header), kNow);
    ParseMetrics(m, ScannedLine(c.line), kNow);
    EXPECT_EQ(m.tps, c.tps) << c.line;
    EXPECT_EQ(m.mspt, c.mspt) << c.line;
  }
}

// One ConsoleMetrics goes through the whole test: a header opens the window, the first matching
// row fills mspt and closes it, and later steps rely on the value left behind.
TEST(ParseMetrics, TakesMsptFromTheFirstRowWithinTheWindow) {
  ConsoleMetrics m;
  // A row without a header before it is not a figure.
  ParseMetrics(m, ScannedLine(kRow), kNow);
  EXPECT_EQ(m.mspt, 0);

  ParseMetrics(m, ScannedLine(kHeaderColoured), kNow);
  EXPECT_EQ(m.mspt_response_until, kNow + kMetricWindow);
  ParseMetrics(m, ScannedLine(kRowAnsi), kNow + seconds(1));
  EXPECT_EQ(m.mspt, 2.5);
  // Taking a row resets the deadline at once instead of letting it run out. That is why the second
  // row, sent at the same second, changes nothing.
  EXPECT_EQ(m.mspt_response_until, SteadyTime());
  // Only the first row counts.
  ParseMetrics(m, ScannedLine(kRow), kNow + seconds(1));
  EXPECT_EQ(m.mspt, 2.5);

  // A row of two triples does not match and keeps the window open.
  ParseMetrics(m, ScannedLine(kHeader), kNow);
  ParseMetrics(m, ScannedLine("[x]: 9.9/1/1, 9.9/1/1"), kNow + seconds(1));
  EXPECT_EQ(m.mspt, 2.5);
  // The window closes after 10 s.
  ParseMetrics(m, ScannedLine(kRow), kNow + seconds(10));
  // The end of the window is exclusive: the header came at kNow, so a row exactly 10 s later is
  // too late, while the one at 9 s below is still taken.
  EXPECT_EQ(m.mspt, 2.5);
  ParseMetrics(m, ScannedLine(kHeader), kNow);
  ParseMetrics(m, ScannedLine(kRow), kNow + seconds(9));
  EXPECT_EQ(m.mspt, 1.2);

  // One-line answers.
  ParseMetrics(m, ScannedLine("[x]: Average MSPT: 4.25"), kNow);
  EXPECT_EQ(m.mspt, 4.25);
  ParseMetrics(m, ScannedLine("[x]: 3 milliseconds per tick"), kNow);
  EXPECT_EQ(m.mspt, 4.25);  // the number must come after the words
  ParseMetrics(m, ScannedLine("[x]: milliseconds per tick = 3.5"), kNow);
  EXPECT_EQ(m.mspt, 3.5);
}

// The metrics are shared by the steps, so the last check also shows that a later recognised
// failure replaces an earlier one in exit_error.
TEST(ParseImportantFailure, RecognisesTheTwoKnownFailures) {
  ConsoleMetrics m;
  ParseImportantFailure(m, ScannedLine("[x]: just a line"));
  EXPECT_EQ(m.exit_error, "");
  ParseImportantFailure(
      m, ScannedLine("Exception in thread \"ServerMain\" java.lang.UnsupportedClassVersionError: x"));
  EXPECT_EQ(m.exit_error, kJavaVersionFailure);
  ParseImportantFailure(m, ScannedLine("java.lang.IllegalStateException: Server attempted to load "
                                       "chunk saved with newer version of minecraft! 4325 > 4189"));
  EXPECT_EQ(m.exit_error, kNewerWorldFailure);
}

// The words in the line decide, wherever they stand. An error word outranks a warning, as "warn
// and Exception" shows, and a stack frame naming neither stays "info".
TEST(ConsoleKind, ClassifiesByLowerCaseText) {
  struct Case {
    const char* line;
    const char* kind;
  } cases[] = {
      {"[x INFO]: Done", "info"},
      {"[x WARN]: careful", "warn"},
      {"a Warning here", "warn"},
      {"warn and Exception", "error"},
      {"[x ERROR]: broke", "error"},
      {"\tat java.base/java.lang.Thread.run", "info"},
      {"java.lang.IllegalStateException: x", "error"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConsoleKind(ScannedLine(c.line)), c.kind) << c.line;
}

// A poll as the panel sends it: "tps", then "mspt" 0.7 s later.
class SuppressionTest : public ::testing::Test {
 protected:
  // Parses before asking about suppression, with the same line and time, so a line that ends up
  // hidden has still delivered its figure.
  bool Hidden(const char* line, SteadyTime at) {
    ScannedLine scanned(line);
    ParseMetrics(m_, scanned, at);
    return ShouldSuppressInternalStats(m_, scanned, hide_, at);
  }
  // Opens just the window that belongs to the command, by setting its deadline directly; no
  // process is involved. Any other command opens nothing.
  void PanelSent(std::string_view command, SteadyTime at) {
    if (command == "tps") m_.internal_tps_until = at + kMetricWindow;
    if (command == "mspt") m_.internal_mspt_until = at + kMetricWindow;
  }

  ConsoleMetrics m_;
  bool hide_ = true;
};

// The tps window runs until 10 s and the mspt window until 11 s after kNow, so the checks at 12 s
// find both closed.
TEST_F(SuppressionTest, HidesThePanelsOwnPollingAnswersButKeepsTheFigures) {
  PanelSent("tps", kNow);
  EXPECT_TRUE(Hidden(kTpsColoured, kNow + seconds(1)));
  EXPECT_EQ(m_.tps, 19.5);
  PanelSent("mspt", kNow + seconds(1));
  EXPECT_TRUE(Hidden(kHeaderColoured, kNow + seconds(1)));
  EXPECT_TRUE(Hidden(kRow, kNow + seconds(1)));
  EXPECT_EQ(m_.mspt, 1.2);
  // Exactly one row is hidden; a second row is shown.
  EXPECT_FALSE(Hidden(kRow, kNow + seconds(1)));
  // Ordinary lines are shown while the windows are open.
  EXPECT_FALSE(Hidden("[x]: Player joined the game", kNow + seconds(2)));
  // Complaints about unknown commands are hidden while a window is open...
  EXPECT_TRUE(Hidden("[x]: Unknown or incomplete command, see below for error", kNow + seconds(2)));
  // The game server follows its complaint with a line that echoes the command and marks the spot.
  // It has to be hidden as well, or half of the complaint would remain in the console.
  EXPECT_TRUE(Hidden("[x]: mspt<--[HERE]", kNow + seconds(2)));
  // ... and shown once both have closed.
  EXPECT_FALSE(Hidden("[x]: Unknown or incomplete command, see below for error", kNow + seconds(12)));
  // Nothing is hidden after the windows closed.
  EXPECT_FALSE(Hidden(kTpsPlain, kNow + seconds(12)));
}

// No figure is needed for a line to be hidden: a player's mention of tps goes too. Each window
// covers its own kind of line, so MSPT lines stay visible here.
TEST_F(SuppressionTest, HidesAnyTpsLineWhileTheTpsWindowIsOpen) {
  PanelSent("tps", kNow);
  EXPECT_TRUE(Hidden("[x]: someone typed /tps", kNow));
  EXPECT_TRUE(Hidden("[x]: Current TPS: 20", kNow));
  EXPECT_FALSE(Hidden(kHeader, kNow));  // the MSPT window is closed
  EXPECT_FALSE(Hidden("[x]: mspt is fine", kNow));
}

// Sending "mspt" alone does not hide a row, since no header has come before it. Other lines that
// speak of MSPT need only the command's own window.
TEST_F(SuppressionTest, ShowsARowWithoutAnOpenRowWindow) {
  PanelSent("mspt", kNow);
  EXPECT_FALSE(Hidden(kRow, kNow));
  EXPECT_TRUE(Hidden("[x]: MSPT 3", kNow));
  EXPECT_TRUE(Hidden("[x]: 5 Milliseconds per tick", kNow));
}

TEST_F(SuppressionTest, ShowsEverythingWhenHidingIsOff) {
  hide_ = false;
  PanelSent("tps", kNow);
  PanelSent("mspt", kNow);
  // The header has to come before the row in this list, or mspt would not be read and the last
  // check would fail.
  for (const char* line : {kTpsPlain, kHeader, kRow, "[x]: Unknown or incomplete command"}) {
    EXPECT_FALSE(Hidden(line, kNow)) << line;
  }
  EXPECT_EQ(m_.tps, 19.87);
  EXPECT_EQ(m_.mspt, 1.2);
}

// The question is asked one second before the shared deadline, when the windows are still open.
// The last two deadlines are also compared directly, so the test does not depend on
// AnyInternalWindowOpen looking at them.
TEST(ConsoleMetrics, CloseWindowsClosesAllFour) {
  ConsoleMetrics m;
  m.internal_tps_until = m.internal_mspt_until = m.mspt_response_until =
      m.internal_mspt_row_until = kNow;
  EXPECT_TRUE(m.AnyInternalWindowOpen(kNow - seconds(1)));
  m.CloseWindows();
  EXPECT_FALSE(m.AnyInternalWindowOpen(kNow - seconds(1)));
  EXPECT_EQ(m.mspt_response_until, SteadyTime());
  EXPECT_EQ(m.internal_mspt_row_until, SteadyTime());
}

}  // namespace
}  // namespace cobbleden
