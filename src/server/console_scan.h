// Reading the game server's console: the tick rate (TPS) and tick duration
// (MSPT) figures, the two well-known fatal start-up failures, the kind of
// each line, and the time windows that tell the panel's own periodic "tps"
// and "mspt" answers apart from everything else.
//
// Everything here is pure: the process object keeps a ConsoleMetrics under
// its lock and calls these functions for each line, in the order
// ParseMetrics, ParseImportantFailure, ShouldSuppressInternalStats.
//
// The patterns are compiled once and shared read-only by every reader
// thread. The TPS and one-line MSPT patterns are matched against the line
// with its colour codes removed: a server that colours its figures (as the
// "tps" answer usually is) would otherwise never have them read.
//
// The server writes its figures in the JVM's default locale, so a figure's
// decimal mark is a dot or a comma ("18,5" on a German desktop); figures in
// a list are separated by a comma and a space.
#ifndef COBBLEDEN_SERVER_CONSOLE_SCAN_H_
#define COBBLEDEN_SERVER_CONSOLE_SCAN_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace cobbleden {

using SteadyTime = std::chrono::steady_clock::time_point;

// How long each of the four windows stays open.
inline constexpr std::chrono::seconds kMetricWindow{10};

// The console-derived state of the supervised server. A window is open while
// now is strictly before its instant; the zero instant means closed.
struct ConsoleMetrics {
  double tps = 0;
  double mspt = 0;
  std::string exit_error;  // the last important failure (or abnormal exit)

  SteadyTime internal_tps_until{};       // the panel sent its own "tps"
  SteadyTime internal_mspt_until{};      // the panel sent its own "mspt"
  SteadyTime mspt_response_until{};      // a tick-times header was seen
  SteadyTime internal_mspt_row_until{};  // ... while the panel's "mspt" was pending

  void CloseWindows();
  bool AnyInternalWindowOpen(SteadyTime now) const {
    return now < internal_tps_until || now < internal_mspt_until;
  }
};

// One console line and the forms of it that scanning needs, each computed
// at most once and only when asked for.
class ScannedLine {
 public:
  explicit ScannedLine(std::string_view raw);

  std::string_view raw() const { return raw_; }
  // ASCII lower case of the raw line.
  std::string_view lower() const { return lower_; }
  // The line without colour codes (the raw line when it has none).
  std::string_view uncoloured() const;
  // metricPayload: colour codes and the leading bracketed log prefix
  // removed, trimmed.
  std::string_view payload() const;
  // tickTimesHeader: the payload begins with "server tick times
  // (avg/min/max)", ignoring case.
  bool tick_times_header() const;
  // The colour-free line contains the lower-case needle, ignoring case.
  bool UncolouredContains(std::string_view lower_needle) const;

 private:
  std::string_view raw_;
  std::string lower_;
  bool coloured_;
  mutable std::optional<std::string> uncoloured_;
  mutable std::optional<std::string> uncoloured_lower_;
  mutable std::optional<std::string> payload_;
  mutable std::optional<bool> header_;
};

std::string MetricPayload(std::string_view line);
bool TickTimesHeader(std::string_view line);

// Group 1 of the TPS pattern, or of the MSPT pattern, in the colour-free
// line, when it parses.
std::optional<double> MatchTps(const ScannedLine& line);
std::optional<double> MatchMspt(const ScannedLine& line);
// Whether the payload is a tick-times row; *avg receives group 1 when it
// parses.
bool MatchTickTimesRow(std::string_view payload, std::optional<double>* avg);

// Updates tps and mspt, and opens or closes the MSPT response window.
void ParseMetrics(ConsoleMetrics& m, const ScannedLine& line, SteadyTime now);
// Records the plain-language cause of the two known fatal start-up failures.
void ParseImportantFailure(ConsoleMetrics& m, const ScannedLine& line);
// True for a line that belongs to the panel's own polling answer and is to be
// hidden. `hide` is the HideInternalStats setting; the function may open or
// close the row window.
bool ShouldSuppressInternalStats(ConsoleMetrics& m, const ScannedLine& line, bool hide,
                                 SteadyTime now);

// "error", "warn" or "info" for a line of server output.
std::string_view ConsoleKind(const ScannedLine& line);

// The failure texts.
inline constexpr char kNewerWorldFailure[] =
    "existing world data was created by a newer Minecraft version; Minecraft worlds cannot be "
    "safely downgraded";
inline constexpr char kJavaVersionFailure[] =
    "the selected server version requires a different Java version";

}  // namespace cobbleden

#endif  // COBBLEDEN_SERVER_CONSOLE_SCAN_H_
