/*
 * Parses JSON text and copies members of a decoded object into typed variables, with error texts
 * in the style of Go. A JsonFieldReader keeps a reference to the value it was given, so that value
 * must outlive the reader. Each Read goes through Find, and a type mismatch goes to TypeError,
 * which stores only the first error in the shared status. Later Reads still run after an error, so
 * a caller should check status() once it has read its fields.
 */
#include "base/json_reader.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "base/strings.h"

namespace cobbleden {

Result<Json> ParseJson(std::string_view text) {
  if (IsBlank(text)) return InvalidError("EOF");
  std::istringstream in{std::string(text)};
  Json value;
  // The stream operator stops after one value, where Json::parse would reject anything that
  // follows it.
  try {
    in >> value;
  } catch (const Json::parse_error& e) {
    // An error at the very end of the input means the value was cut off.
    if (e.byte > text.size()) {
      // For example, {"a": has 5 bytes; the parser fails on reading past them, at byte 6.
      return InvalidError("unexpected EOF");
    }
    std::string msg = e.what();
    // The library puts a tag such as "[json.exception.parse_error.101] " before its message; only
    // the text after it is kept.
    size_t p = msg.find("] ");
    if (p != std::string::npos) msg = msg.substr(p + 2);
    return InvalidError(msg);
  } catch (const Json::exception& e) {
    // Reached by errors other than syntax, such as a number too large for a double.
    return InvalidError(e.what());
  }
  return value;
}

const char* JsonKindName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "null";
  }
}

Status JsonTypeError(const Json& v, std::string_view field, std::string_view want) {
  // The views need not end in NUL, so their lengths are passed as precisions, which printf-style
  // formatting takes as int.
  return InvalidError(StrFormat("json: cannot unmarshal %s into field %.*s of type %.*s",
                                JsonKindName(v), int(field.size()), field.data(),
                                int(want.size()), want.data()));
}

JsonFieldReader::JsonFieldReader(const Json& value, std::string_view type_name)
    : value_(value), type_name_(type_name) {
  // Null is accepted as an empty record: Find then gives nullptr for every key and the targets
  // keep their values.
  if (!value_.is_object() && !value_.is_null()) {
    status_ = InvalidError(StrFormat("json: cannot unmarshal %s into value of type %s",
                                     JsonKindName(value_), type_name_.c_str()));
  }
}

const Json* JsonFieldReader::Find(std::string_view key) const {
  if (!value_.is_object()) return nullptr;
  auto it = value_.find(std::string(key));
  if (it != value_.end()) return &*it;
  // Keys are visited in byte order, so if several differ from the key only in case, the first in
  // that order wins: "NAME" before "Name".
  for (auto i = value_.begin(); i != value_.end(); ++i) {
    if (EqualsIgnoreCase(i.key(), key)) return &i.value();
  }
  return nullptr;
}

void JsonFieldReader::TypeError(std::string_view key, const Json& v, const char* want) {
  // The first error is kept; later ones are dropped.
  if (!status_.ok()) return;
  std::string got = JsonKindName(v);
  // Numbers are shown with their value, so reading 1.5 as an int reports "number 1.5".
  if (v.is_number()) got = "number " + v.dump();
  status_ = InvalidError(StrFormat("json: cannot unmarshal %s into field %s.%.*s of type %s",
                                   got.c_str(), type_name_.c_str(), int(key.size()), key.data(),
                                   want));
}

void JsonFieldReader::Read(std::string_view key, std::string& out) {
  const Json* v = Find(key);
  if (!v || v->is_null()) return;
  if (!v->is_string()) return TypeError(key, *v, "string");
  out = v->get<std::string>();
}

void JsonFieldReader::Read(std::string_view key, bool& out) {
  const Json* v = Find(key);
  if (!v || v->is_null()) return;
  if (!v->is_boolean()) return TypeError(key, *v, "bool");
  out = v->get<bool>();
}

void JsonFieldReader::Read(std::string_view key, int64_t& out) {
  const Json* v = Find(key);
  if (!v || v->is_null()) return;
  if (v->is_number_integer()) {
    out = v->get<int64_t>();
    return;
  }
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    if (u > uint64_t(std::numeric_limits<int64_t>::max())) return TypeError(key, *v, "int");
    out = int64_t(u);
    return;
  }
  if (v->is_number_float()) {
    // Integral values written with an exponent or a ".0" are accepted.
    double d = v->get<double>();
    // 1e3 is stored as a float and gives 1000, while 1.5 falls through to the error. The bound
    // lies just under the int64 limit of about 9.22e18, which keeps the cast defined.
    if (std::floor(d) == d && std::fabs(d) < 9.2e18) {
      out = int64_t(d);
      return;
    }
  }
  TypeError(key, *v, "int");
}

void JsonFieldReader::Read(std::string_view key, int& out) {
  // Starting from the current value means that a failed read below leaves wide unchanged, and the
  // final assignment writes the old value back.
  int64_t wide = out;
  const Json* v = Find(key);
  Read(key, wide);
  if (!v || v->is_null()) return;
  // 3000000000 fits int64 but not a 32-bit int, so it is refused here.
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
    return TypeError(key, *v, "int");
  }
  out = int(wide);
}

void JsonFieldReader::Read(std::string_view key, uint64_t& out) {
  const Json* v = Find(key);
  if (!v || v->is_null()) return;
  if (v->is_number_unsigned()) {
    out = v->get<uint64_t>();
    return;
  }
  // The parser stores non-negative integers as unsigned, but a value built in code from a signed
  // integer arrives here.
  if (v->is_number_integer() && v->get<int64_t>() >= 0) {
    out = uint64_t(v->get<int64_t>());
    return;
  }
  TypeError(key, *v, "uint64");
}

void JsonFieldReader::Read(std::string_view key, double& out) {
  const Json* v = Find(key);
  if (!v || v->is_null()) return;
  if (!v->is_number()) return TypeError(key, *v, "float64");
  out = v->get<double>();
}

void JsonFieldReader::Read(std::string_view key, std::vector<std::string>& out) {
  const Json* v = Find(key);
  if (!v || v->is_null()) return;
  if (!v->is_array()) return TypeError(key, *v, "[]string");
  // Items are gathered aside, so a bad element leaves out untouched instead of half filled.
  std::vector<std::string> items;
  for (const auto& e : *v) {
    // The error describes the element, not the list: ["a", 3] reports "number 3" against type
    // string.
    if (!e.is_string()) return TypeError(key, e, "string");
    items.push_back(e.get<std::string>());
  }
  out = std::move(items);
}

void JsonFieldReader::Read(std::string_view key, std::map<std::string, std::string>& out) {
  const Json* v = Find(key);
  if (!v || v->is_null()) return;
  if (!v->is_object()) return TypeError(key, *v, "map[string]string");
  std::map<std::string, std::string> items;
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (!it.value().is_string()) return TypeError(key, it.value(), "string");
    items[it.key()] = it.value().get<std::string>();
  }
  out = std::move(items);
}

void JsonFieldReader::Read(std::string_view key, Json& out) {
  const Json* v = Find(key);
  // Unlike the other overloads, this one copies a null too, so a caller can tell null from an
  // absent key.
  if (v) out = *v;
}

}  // namespace cobbleden
