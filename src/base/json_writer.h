// JSON output in the form every client of the panel expects: keys in the
// order the caller writes them (record field order), map keys sorted by byte,
// "<", ">", "&", U+2028 and U+2029 escaped as \u003c ..., invalid UTF-8 bytes
// written as \ufffd, and numbers in their shortest form (20, not 20.0;
// 0.000001, not 1e-06).
//
// Records provide an overload `void WriteJson(JsonWriter&, const T&)` found by
// argument-dependent lookup; ToJson() then serialises any such value.
#ifndef COBBLEDEN_BASE_JSON_WRITER_H_
#define COBBLEDEN_BASE_JSON_WRITER_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace cobbleden {

class JsonWriter {
 public:
  // indent 0 writes compact JSON; indent 2 writes two-space indentation with
  // empty objects and arrays kept as {} and [].
  explicit JsonWriter(int indent = 0) : indent_(indent) {}

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);

  JsonWriter& String(std::string_view s);
  JsonWriter& Bool(bool b);
  JsonWriter& Int(int64_t v);
  JsonWriter& Uint(uint64_t v);
  JsonWriter& Double(double v);
  JsonWriter& Null();
  // A decoded JSON value written back (objects with sorted keys).
  JsonWriter& Value(const nlohmann::json& v);

  // Key followed by a value.
  JsonWriter& Field(std::string_view key, std::string_view v) { return Key(key).String(v); }
  JsonWriter& Field(std::string_view key, const char* v) { return Key(key).String(v); }
  JsonWriter& Field(std::string_view key, const std::string& v) { return Key(key).String(v); }
  JsonWriter& Field(std::string_view key, bool v) { return Key(key).Bool(v); }
  JsonWriter& Field(std::string_view key, int v) { return Key(key).Int(v); }
  JsonWriter& Field(std::string_view key, long v) { return Key(key).Int(v); }
  JsonWriter& Field(std::string_view key, long long v) { return Key(key).Int(v); }
  JsonWriter& Field(std::string_view key, unsigned long v) { return Key(key).Uint(v); }
  JsonWriter& Field(std::string_view key, unsigned long long v) { return Key(key).Uint(v); }
  JsonWriter& Field(std::string_view key, double v) { return Key(key).Double(v); }
  JsonWriter& Field(std::string_view key, const std::vector<std::string>& v);
  JsonWriter& Field(std::string_view key, const std::map<std::string, std::string>& v);

  const std::string& str() const& { return out_; }
  std::string str() && { return std::move(out_); }

 private:
  void BeforeValue();
  void Newline();
  void Open(char c);
  void Close(char c);

  struct Level {
    bool is_object;
    int count;
  };

  const int indent_;
  std::string out_;
  std::vector<Level> stack_;
  bool after_key_ = false;
};

// Appends the JSON string literal for s (quotes included) to out.
void AppendJsonString(std::string& out, std::string_view s);
// Appends a number in Go's shortest form.
void AppendJsonDouble(std::string& out, double v);

template <typename T>
std::string ToJson(const T& value, int indent = 0) {
  JsonWriter w(indent);
  WriteJson(w, value);
  return std::move(w).str();
}

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_JSON_WRITER_H_
