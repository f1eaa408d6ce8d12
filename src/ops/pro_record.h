// The operations record, persisted whole as "pro-workspace.json": the
// policy of every server folder the panel has managed, the saved server
// profiles, the resource samples of the timeline and two scheduling marks.
//
// File form: one object with "policies", "profiles", "samples",
// "nextBackup", "lastJobs" in this order, two-space indentation, record
// fields in field order, map keys in byte order, instants in RFC 3339 with
// the zero instant "0001-01-01T00:00:00Z". Empty lists are written [];
// null is read as an empty list.
#ifndef COBBLEDEN_OPS_PRO_RECORD_H_
#define COBBLEDEN_OPS_PRO_RECORD_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/status.h"
#include "base/time_util.h"
#include "config/config.h"
#include "ops/pro_policy.h"

namespace cobbleden {

// The newest samples kept.
inline constexpr size_t kMaxProSamples = 2880;

struct ProSample {
  WallTime time = kZeroTime;
  double cpu = 0;          // host CPU load, percent
  uint64_t ram = 0;        // the game server's working set, bytes
  uint64_t disk_free = 0;  // free bytes on the server's disk
  double tps = 0;
  double mspt = 0;
  bool running = false;

  bool operator==(const ProSample&) const = default;
};
void WriteJson(JsonWriter& w, const ProSample& s);

struct ServerProfile {
  std::string id;  // decimal nanoseconds since the Unix epoch when saved
  std::string name;  // at most 80 bytes
  Config config = EmptyConfig();

  bool operator==(const ServerProfile&) const = default;
};
void WriteJson(JsonWriter& w, const ServerProfile& p);

struct ProData {
  // Keyed by the configuration's server folder string exactly as stored.
  std::map<std::string, ProPolicy> policies;
  std::vector<ServerProfile> profiles;  // in the order saved
  std::vector<ProSample> samples;       // oldest first
  // When the next scheduled backup of a server folder is due; zero: none.
  std::map<std::string, WallTime> next_backup;
  // "<server folder>:<job id>" to when that job last fell due.
  std::map<std::string, WallTime> last_jobs;

  bool operator==(const ProData&) const = default;
};
void WriteJson(JsonWriter& w, const ProData& d);

// Reads a decoded file over *d. Values of the wrong type, and instants that
// cannot be read, are skipped and the rest is still used; the first such
// error is returned. A value that is not an object fails at once.
Status ReadProDataJson(const Json& value, ProData* d);

// One sample as a line of the sample journal: the sample's object in
// compact form, without the line end.
std::string SampleLine(const ProSample& s);
// Reads one journal line; false for a line that is not one whole, valid
// sample (a line cut by a power failure, for one).
bool ReadSampleLine(std::string_view line, ProSample* s);

// An instant as the record writes it (local time, zone offset).
std::string FormatInstant(WallTime t);

}  // namespace cobbleden

#endif  // COBBLEDEN_OPS_PRO_RECORD_H_
