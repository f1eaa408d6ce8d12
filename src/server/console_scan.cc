/*
 * Reads figures, failures and the kind of a line out of console output. A line is wrapped once in
 * a ScannedLine, which derives its colour-free and payload forms on demand and keeps them, so
 * several matchers can share the work. The matchers look for a plain substring before they run a
 * regular expression. ParseMetrics and ShouldSuppressInternalStats also depend on earlier lines
 * through the time windows in ConsoleMetrics, so lines must be passed in the order they were
 * printed.
 */
#include "server/console_scan.h"

#include <cstring>

#include <re2/re2.h>

#include "base/strings.h"

namespace cobbleden {

namespace {

// The server formats its figures in the JVM's default locale: a German,
// French or Russian desktop writes "18,5" for 18.5. A figure's decimal mark
// is therefore a dot or a comma with a digit right after it; figures in a
// list are separated by a comma and a space, so "18,5, 19,9" is two of them.
struct Patterns {
  // Skipping to the colon keeps the "1m" of the heading from being read as the figure: "TPS from
  // last 1m, 5m, 15m: 19,98, 20,0, 20,0" captures "19,98".
  RE2 tps{R"((?i)TPS[^:]*:\s*([0-9]+(?:[.,][0-9]+)?))"};
  RE2 mspt{R"((?i)(?:MSPT|milliseconds per tick)[^0-9]*([0-9]+(?:[.,][0-9]+)?))"};
  RE2 colors{"\x1b\\[[0-9;]*m|§[0-9a-fk-orxA-FK-ORX]"};
  // Repeats over bracketed groups, so "[12:00:00] [Server thread/INFO]: text" leaves "text", and a
  // plugin's own "[Tag]" after the prefix is removed as well.
  RE2 log_prefix{R"(^(?:\[[^\]]+\]:?\s*)+)"};
  // Exactly three avg/min/max groups with nothing after them; only the first average is captured.
  // "2.1/1.0/5.3, 2.0/1.1/6.0, 1.9/0.9/7.2" gives 2.1.
  RE2 tick_times_row{
      R"(^[?*•◇◆◴]?\s*([0-9]+(?:[.,][0-9]+)?)/[0-9]+(?:[.,][0-9]+)?/[0-9]+(?:[.,][0-9]+)?)"
      R"((?:,\s*[0-9]+(?:[.,][0-9]+)?/[0-9]+(?:[.,][0-9]+)?/[0-9]+(?:[.,][0-9]+)?){2}\s*$)"};
};

const Patterns& P() {
  // The language makes this initialization run once even when several threads arrive together. The
  // object is never freed, so no reader can outlive it.
  static const Patterns* patterns = new Patterns();
  return *patterns;
}

constexpr std::string_view kHeaderStart = "server tick times (avg/min/max)";

re2::StringPiece Piece(std::string_view s) { return re2::StringPiece(s.data(), s.size()); }

// Whether a line may hold a colour code: the escape character or the
// section sign (U+00A7, bytes C2 A7).
bool MayBeColoured(std::string_view s) {
  // A false alarm only costs a replacement that changes nothing, whereas a missed code would stay
  // in the text and could hide a figure.
  if (memchr(s.data(), '\x1b', s.size())) return true;
  return s.find("\xc2\xa7") != std::string_view::npos;
}

// Changes only A to Z, so the bytes of UTF-8 characters and the length stay as they are, whatever
// the locale.
std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

// A figure as the patterns capture it, with a dot or a comma as its
// decimal mark.
std::optional<double> ParseFigure(re2::StringPiece group) {
  std::string figure(group.data(), group.size());
  // The patterns allow one mark per figure, so a comma here is a decimal mark and "18,5" becomes
  // 18.5.
  for (char& c : figure) {
    if (c == ',') c = '.';
  }
  return ParseDouble(figure);
}

std::optional<double> FirstGroupNumber(const RE2& re, std::string_view text) {
  re2::StringPiece group;
  if (!RE2::PartialMatch(Piece(text), re, &group)) return std::nullopt;
  return ParseFigure(group);
}

bool Open(SteadyTime until, SteadyTime now) { return now < until; }

}  // namespace

// Leaves tps, mspt and exit_error as they are.
void ConsoleMetrics::CloseWindows() {
  internal_tps_until = {};
  internal_mspt_until = {};
  mspt_response_until = {};
  internal_mspt_row_until = {};
}

// Keeps a view of `raw`, so the caller's buffer must outlive this object.
ScannedLine::ScannedLine(std::string_view raw)
    : raw_(raw), lower_(AsciiLower(raw)), coloured_(MayBeColoured(raw)) {}

// The view points into the caller's buffer or into this object's cache, so it must not be used
// after either is gone.
std::string_view ScannedLine::uncoloured() const {
  if (!coloured_) return raw_;
  if (!uncoloured_) {
    std::string s(raw_);
    RE2::GlobalReplace(&s, P().colors, "");
    uncoloured_ = std::move(s);
  }
  return *uncoloured_;
}

// The needle must already be lower case. A line without colours is searched in lower_ directly,
// which saves building a second copy.
bool ScannedLine::UncolouredContains(std::string_view lower_needle) const {
  if (!coloured_) return lower_.find(lower_needle) != std::string::npos;
  if (!uncoloured_lower_) uncoloured_lower_ = AsciiLower(uncoloured());
  return uncoloured_lower_->find(lower_needle) != std::string::npos;
}

// A line without a log prefix is not an error: Consume then leaves the text untouched and the
// whole line, trimmed, is the payload.
std::string_view ScannedLine::payload() const {
  if (!payload_) {
    std::string_view text = uncoloured();
    re2::StringPiece rest = Piece(text);
    RE2::Consume(&rest, P().log_prefix);
    payload_ = Trim(std::string_view(rest.data(), rest.size()));
  }
  return *payload_;
}

bool ScannedLine::tick_times_header() const {
  if (!header_) {
    // The payload can only start with the header text when the colour-free
    // line contains it somewhere.
    header_ = UncolouredContains(kHeaderStart) &&
              StartsWith(AsciiLower(payload().substr(0, kHeaderStart.size())), kHeaderStart);
  }
  return *header_;
}

// Returns a copy because the temporary ScannedLine, which owns the payload, ends with this
// statement.
std::string MetricPayload(std::string_view line) { return std::string(ScannedLine(line).payload()); }

bool TickTimesHeader(std::string_view line) { return ScannedLine(line).tick_times_header(); }

std::optional<double> MatchTps(const ScannedLine& line) {
  if (!line.UncolouredContains("tps")) return std::nullopt;
  return FirstGroupNumber(P().tps, line.uncoloured());
}

std::optional<double> MatchMspt(const ScannedLine& line) {
  if (!line.UncolouredContains("mspt") && !line.UncolouredContains("milliseconds per tick")) {
    return std::nullopt;
  }
  return FirstGroupNumber(P().mspt, line.uncoloured());
}

// True means the shape matched, even if the figure did not parse and *avg is empty. On false *avg
// is not touched.
bool MatchTickTimesRow(std::string_view payload, std::optional<double>* avg) {
  re2::StringPiece group;
  if (!RE2::PartialMatch(Piece(payload), P().tick_times_row, &group)) return false;
  *avg = ParseFigure(group);
  return true;
}

// A tick-times row counts only after its header. A header at second 0 opens the window until
// second 10; a row at second 3 starting with 2.1 sets mspt to 2.1 and closes the window, so a
// second row is ignored.
void ParseMetrics(ConsoleMetrics& m, const ScannedLine& line, SteadyTime now) {
  if (std::optional<double> tps = MatchTps(line)) m.tps = *tps;
  if (line.tick_times_header()) m.mspt_response_until = now + kMetricWindow;
  if (Open(m.mspt_response_until, now)) {
    std::optional<double> avg;
    if (MatchTickTimesRow(line.payload(), &avg)) {
      if (avg) m.mspt = *avg;
      m.mspt_response_until = {};
    }
  }
  if (std::optional<double> mspt = MatchMspt(line)) m.mspt = *mspt;
}

// A later match replaces an earlier one, and other lines leave exit_error alone.
void ParseImportantFailure(ConsoleMetrics& m, const ScannedLine& line) {
  std::string_view lower = line.lower();
  if (Contains(lower, "server attempted to load chunk saved with newer version of minecraft")) {
    m.exit_error = kNewerWorldFailure;
  } else if (Contains(lower, "unsupportedclassversionerror")) {
    m.exit_error = kJavaVersionFailure;
  }
}

bool ShouldSuppressInternalStats(ConsoleMetrics& m, const ScannedLine& line, bool hide,
                                 SteadyTime now) {
  // Returns before any window is touched, so with hiding off the row window is never opened here.
  if (!hide) return false;
  std::string_view lower = line.lower();
  const bool tps_open = Open(m.internal_tps_until, now);
  const bool mspt_open = Open(m.internal_mspt_until, now);
  // The window is not closed on a match, so further lines of the same answer are hidden until it
  // runs out.
  if (tps_open && (Contains(lower, "/tps") || Contains(lower, "tps from last") ||
                   (line.UncolouredContains("tps") &&
                    RE2::PartialMatch(Piece(line.uncoloured()), P().tps)))) {
    return true;
  }
  if (mspt_open) {
    if (line.tick_times_header()) {
      m.internal_mspt_row_until = now + kMetricWindow;
      return true;
    }
    std::optional<double> ignored;
    if (MatchTickTimesRow(line.payload(), &ignored)) {
      // A row is hidden only if its header was hidden just before. The window is closed either
      // way, so one header covers one row.
      const bool row_open = Open(m.internal_mspt_row_until, now);
      m.internal_mspt_row_until = {};
      return row_open;
    }
    if (Contains(lower, "mspt") || Contains(lower, "milliseconds per tick")) return true;
  }
  // A server that lacks the command answers with an error and a "<--[here]" marker; these are
  // hidden only while a poll is pending, so an owner's mistyped command normally stays visible.
  if (!tps_open && !mspt_open) return false;
  return Contains(lower, "unknown or incomplete command") || Contains(lower, "<--[here]");
}

std::string_view ConsoleKind(const ScannedLine& line) {
  std::string_view lower = line.lower();
  // Tested before "warn", so a warning that mentions an exception is shown as "error".
  if (Contains(lower, "error") || Contains(lower, "exception")) return "error";
  if (Contains(lower, "warn")) return "warn";
  return "info";
}

}  // namespace cobbleden
