// Console lines as the game server prints them, one per input line, through
// the scanning the process object does for each.
#include "fuzz_support.h"
#include "server/console_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cobbleden;
  std::string_view rest = fuzz::Text(data, size);
  ConsoleMetrics m;
  SteadyTime now{};
  // The first byte opens the panel's own windows in different ways.
  const bool hide = size > 0 && (data[0] & 1);
  if (size > 0 && (data[0] & 2)) m.internal_tps_until = now + kMetricWindow;
  if (size > 0 && (data[0] & 4)) m.internal_mspt_until = now + kMetricWindow;
  while (!rest.empty()) {
    std::string_view line = rest;
    size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) {
      rest = {};
    } else {
      line = rest.substr(0, nl);
      rest.remove_prefix(nl + 1);
    }
    ScannedLine l(line);
    ParseMetrics(m, l, now);
    ParseImportantFailure(m, l);
    ShouldSuppressInternalStats(m, l, hide, now);
    ConsoleKind(l);
    MetricPayload(line);
    std::optional<double> avg;
    MatchTickTimesRow(l.payload(), &avg);
    now += std::chrono::seconds(1);
  }
  return 0;
}
