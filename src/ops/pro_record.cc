/*
 * Turns the operations record into JSON and back, both as the whole file and as single journal
 * lines. Reading the whole record is lenient: each reader fills what it can, notes the first error
 * and goes on, so the caller gets usable data together with a failed status. Journal lines go
 * through the same sample reader but are taken only when it reports no error at all. Writers and
 * readers must agree on key names, since a key that is not found just leaves its field as it was.
 */
#include "ops/pro_record.h"

#include "base/strings.h"

namespace cobbleden {

namespace {

// Keeps the first error of a series of reads.
class FirstError {
 public:
  // Later errors are dropped, so the order of the Add() calls decides which one a caller sees.
  void Add(const Status& st) {
    if (status_.ok() && !st.ok()) status_ = st;
  }
  void TypeMismatch(const Json& v, std::string_view field, std::string_view want) {
    Add(JsonTypeError(v, field, want));
  }
  const Status& status() const { return status_; }

 private:
  Status status_;
};

// An instant within the years a time point can hold.
std::optional<WallTime> ReadInstant(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  const std::string& text = v.get_ref<const std::string&>();
  // The zero instant has to be matched before the year check, which would refuse year 1. It is a
  // normal value in the file: a server without scheduled backups has it as its next backup.
  if (text == "0001-01-01T00:00:00Z") return kZeroTime;
  // Only the first four characters are looked at here; "2201-01-01T00:00:00Z" is refused before it
  // is parsed.
  auto year = ParseInt(std::string_view(text).substr(0, 4));
  if (!year || *year < 1700 || *year > 2200) return std::nullopt;
  return ParseRFC3339(text);
}

// Entries are written over *out; an absent or null map leaves it as it was. One unreadable instant
// costs only its own entry.
void ReadInstantMap(const Json* v, std::string_view field, std::map<std::string, WallTime>* out,
                    FirstError* errors) {
  if (!v || v->is_null()) return;
  if (!v->is_object()) return errors->TypeMismatch(*v, field, "map[string]time.Time");
  for (auto it = v->begin(); it != v->end(); ++it) {
    auto t = ReadInstant(it.value());
    if (!t) {
      // The field name is a string_view without a guaranteed terminator, so its length is passed
      // along. A bad entry reads like "proState.nextBackup[/srv/a]: not an RFC 3339 time".
      errors->Add(InvalidError(StrFormat("%.*s[%s]: not an RFC 3339 time", int(field.size()),
                                         field.data(), it.key().c_str())));
      continue;
    }
    (*out)[it.key()] = *t;
  }
}

void WriteInstantMap(JsonWriter& w, std::string_view key, const std::map<std::string, WallTime>& m) {
  w.Key(key).BeginObject();
  for (const auto& [k, t] : m) w.Field(k, FormatInstant(t));
  w.EndObject();
}

Status ReadSample(const Json& v, ProSample* s) {
  JsonFieldReader r(v, "proSample");
  FirstError errors;
  // The time is read apart from the other fields because of its range check. Its error is added
  // before the reader's own status and so wins over a wrong type in a later field.
  if (const Json* t = r.Find("time"); t && !t->is_null()) {
    if (auto when = ReadInstant(*t)) {
      s->time = *when;
    } else {
      errors.Add(InvalidError("proSample.time: not an RFC 3339 time"));
    }
  }
  r.Read("cpu", s->cpu);
  r.Read("ram", s->ram);
  r.Read("diskFree", s->disk_free);
  r.Read("tps", s->tps);
  r.Read("mspt", s->mspt);
  r.Read("running", s->running);
  errors.Add(r.status());
  return errors.status();
}

Status ReadProfile(const Json& v, ServerProfile* p) {
  JsonFieldReader r(v, "serverProfile");
  r.Read("id", p->id);
  r.Read("name", p->name);
  FirstError errors;
  errors.Add(r.status());
  // The configuration is read even when the ID or name was of the wrong type, and over the empty
  // configuration the profile starts with.
  if (const Json* c = r.Find("config"); c && !c->is_null()) {
    errors.Add(ReadConfigJson(*c, &p->config));
  }
  return errors.status();
}

}  // namespace

std::string FormatInstant(WallTime t) { return FormatRFC3339(t); }

void WriteJson(JsonWriter& w, const ProSample& s) {
  w.BeginObject();
  w.Field("time", FormatInstant(s.time));
  w.Field("cpu", s.cpu);
  w.Key("ram").Uint(s.ram);
  w.Key("diskFree").Uint(s.disk_free);
  w.Field("tps", s.tps);
  w.Field("mspt", s.mspt);
  w.Field("running", s.running);
  w.EndObject();
}

void WriteJson(JsonWriter& w, const ServerProfile& p) {
  w.BeginObject();
  w.Field("id", p.id);
  w.Field("name", p.name);
  w.Key("config");
  WriteJson(w, p.config);
  w.EndObject();
}

void WriteJson(JsonWriter& w, const ProData& d) {
  w.BeginObject();
  w.Key("policies").BeginObject();
  for (const auto& [dir, policy] : d.policies) {
    w.Key(dir);
    WriteJson(w, policy);
  }
  w.EndObject();
  w.Key("profiles").BeginArray();
  for (const auto& p : d.profiles) WriteJson(w, p);
  w.EndArray();
  w.Key("samples").BeginArray();
  for (const auto& s : d.samples) WriteJson(w, s);
  w.EndArray();
  WriteInstantMap(w, "nextBackup", d.next_backup);
  WriteInstantMap(w, "lastJobs", d.last_jobs);
  w.EndObject();
}

std::string SampleLine(const ProSample& s) { return ToJson(s); }

// Reads into a local sample, so *s is unchanged when the result is false. The time must be set
// because journal samples are told apart by it: the line {} is an object, yet is refused for its
// zero time.
bool ReadSampleLine(std::string_view line, ProSample* s) {
  Result<Json> v = ParseJson(line);
  if (!v.ok() || !v->is_object()) return false;
  ProSample read;
  if (!ReadSample(*v, &read).ok() || read.time == kZeroTime) return false;
  *s = read;
  return true;
}

Status ReadProDataJson(const Json& value, ProData* d) {
  JsonFieldReader r(value, "proState");
  // Stops before any field is looked up, leaving *d untouched.
  if (!r.status().ok()) return r.status();
  FirstError errors;
  if (const Json* v = r.Find("policies"); v && !v->is_null()) {
    if (!v->is_object()) {
      errors.TypeMismatch(*v, "proState.policies", "map[string]proPolicy");
    } else {
      for (auto it = v->begin(); it != v->end(); ++it) {
        // Skipped entirely; otherwise the server folder would get an all-zero policy in place of
        // the default one.
        if (!it.value().is_object()) {
          errors.TypeMismatch(it.value(), "proState.policies", "proPolicy");
          continue;
        }
        ProPolicy p;
        // The policy is stored even after an error, with the fields that could be read. The rest
        // stay zero, and ClampStoredPolicy() later turns a keep_backups of 0 into 7.
        errors.Add(ReadProPolicyJson(it.value(), &p));
        d->policies[it.key()] = std::move(p);
      }
    }
  }
  errors.Add(ReadJsonRecordList(r.Find("profiles"), "proState.profiles", "[]serverProfile",
                                ReadProfile, &d->profiles));
  errors.Add(ReadJsonRecordList(r.Find("samples"), "proState.samples", "[]proSample", ReadSample,
                                &d->samples));
  ReadInstantMap(r.Find("nextBackup"), "proState.nextBackup", &d->next_backup, &errors);
  ReadInstantMap(r.Find("lastJobs"), "proState.lastJobs", &d->last_jobs, &errors);
  return errors.status();
}

}  // namespace cobbleden
