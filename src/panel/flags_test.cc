/*
 * Runs one table of command lines through ParseFlags and checks the outcome of each. Successful
 * cases then compare the parsed fields, while help and error cases look into the message instead.
 * The table pairs spellings that must agree, such as one dash and two, with those that must stop
 * the walk early.
 */
#include "panel/flags.h"

#include <gtest/gtest.h>

namespace cobbleden {
namespace {

TEST(Flags, Conventions) {
  struct Case {
    std::vector<std::string> args;
    FlagsOutcome outcome;
    bool no_browser;
    std::string data_dir;
    std::string complaint;  // first line of the message, for errors
  } cases[] = {
      {{}, FlagsOutcome::kRun, false, "", ""},
      {{"-no-browser"}, FlagsOutcome::kRun, true, "", ""},
      {{"--no-browser"}, FlagsOutcome::kRun, true, "", ""},
      {{"-no-browser=false"}, FlagsOutcome::kRun, false, "", ""},
      {{"-data-dir", "/x"}, FlagsOutcome::kRun, false, "/x", ""},
      {{"--data-dir=/y", "-no-browser"}, FlagsOutcome::kRun, true, "/y", ""},
      {{"stray", "-no-browser"}, FlagsOutcome::kRun, false, "", ""},
      {{"--", "-no-browser"}, FlagsOutcome::kRun, false, "", ""},
      {{"-no-browser", "false"}, FlagsOutcome::kRun, true, "", ""},
      {{"-h"}, FlagsOutcome::kHelp, false, "", ""},
      {{"--help"}, FlagsOutcome::kHelp, false, "", ""},
      {{"-x"}, FlagsOutcome::kError, false, "", "flag provided but not defined: -x"},
      {{"-data-dir"}, FlagsOutcome::kError, false, "", "flag needs an argument: -data-dir"},
      {{"-no-browser=maybe"}, FlagsOutcome::kError, false, "",
       "invalid boolean value \"maybe\" for -no-browser: parse error"},
      {{"---x"}, FlagsOutcome::kError, false, "", "bad flag syntax: ---x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Fresh for each case, so a switch set by one command line cannot make the next one pass.
    Flags f;
    std::string message;
    EXPECT_EQ(ParseFlags("cobbleden", c.args, &f, &message), c.outcome);
    if (c.outcome == FlagsOutcome::kRun) {
      EXPECT_EQ(f.no_browser, c.no_browser);
      EXPECT_EQ(f.data_dir, c.data_dir);
    } else {
      // Help and errors alike must describe both options; searching for the pieces leaves the
      // heading with the program name out of the comparison.
      EXPECT_NE(message.find("-data-dir string\n    \toverride the application data directory\n"),
                std::string::npos);
      EXPECT_NE(message.find("-no-browser\n    \tdo not open the web browser automatically\n"),
                std::string::npos);
    }
    if (!c.complaint.empty()) {
      // The complaint ends at the first newline, where the usage text starts. Help cases have no
      // complaint and skip this.
      EXPECT_EQ(message.substr(0, message.find('\n')), c.complaint);
    }
  }
}

}  // namespace
}  // namespace cobbleden
