// Reading JSON the way the panel's clients and files expect: exactly one
// value is read (anything after it is ignored), an empty input is "EOF", a
// cut-off input is "unexpected EOF", and records are filled field by field
// so that absent keys keep their current values and unknown keys are
// ignored.
#ifndef COBBLEDEN_BASE_JSON_READER_H_
#define COBBLEDEN_BASE_JSON_READER_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/status.h"

namespace cobbleden {

using Json = nlohmann::json;

// Parses the first JSON value of text. Errors are kInvalid.
Result<Json> ParseJson(std::string_view text);

// Fills a record from a decoded object. Each Read looks the key up exactly,
// then ignoring letter case; a missing key or a null leaves the target
// untouched; a value of the wrong type records an error and leaves the
// target untouched. status() reports the first error.
class JsonFieldReader {
 public:
  // type_name names the record in error messages. A value that is neither an
  // object nor null is an error.
  JsonFieldReader(const Json& value, std::string_view type_name);

  void Read(std::string_view key, std::string& out);
  void Read(std::string_view key, bool& out);
  void Read(std::string_view key, int& out);
  void Read(std::string_view key, int64_t& out);
  void Read(std::string_view key, uint64_t& out);
  void Read(std::string_view key, double& out);
  void Read(std::string_view key, std::vector<std::string>& out);
  void Read(std::string_view key, std::map<std::string, std::string>& out);
  // The raw value, whatever its type (absent keys leave out untouched).
  void Read(std::string_view key, Json& out);

  // The raw member, or nullptr when absent (exact key, then any case).
  const Json* Find(std::string_view key) const;

  Status status() const { return status_; }

 private:
  void TypeError(std::string_view key, const Json& v, const char* want);

  const Json& value_;
  std::string type_name_;
  Status status_;
};

// Go-style name of a JSON value's kind: "string", "number", "bool", "array",
// "object", "null".
const char* JsonKindName(const Json& v);

// kInvalid "json: cannot unmarshal <kind> into field <field> of type <want>".
Status JsonTypeError(const Json& v, std::string_view field, std::string_view want);

// Reads a list of records: every element that is an object is read into a
// fresh T by `read` (a Status(const Json&, T*)) and kept, other elements are
// skipped. Absent or null leaves *out untouched. Gives the first error, of
// the list itself or of an element; the rest is read all the same.
template <typename T, typename ReadFn>
Status ReadJsonRecordList(const Json* v, std::string_view field, std::string_view want,
                          ReadFn read, std::vector<T>* out) {
  if (!v || v->is_null()) return Status::Ok();
  if (!v->is_array()) return JsonTypeError(*v, field, want);
  Status first;
  std::vector<T> items;
  for (const auto& e : *v) {
    T item;
    Status st = read(e, &item);
    if (first.ok()) first = st;
    if (e.is_object()) items.push_back(std::move(item));
  }
  *out = std::move(items);
  return first;
}

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_JSON_READER_H_
