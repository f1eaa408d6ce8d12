/*
 * Writes JSON text piece by piece into one string, either compact or indented. Every value and key
 * first passes through BeforeValue, which decides from the stack of open containers and the
 * after-key flag whether a comma or a new line is due. Open and Close push and pop that stack, so
 * Begin and End calls must pair up, and within an object each value must follow a Key. Strings and
 * doubles are formatted by two free functions that know nothing of this state.
 */
#include "base/json_writer.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace cobbleden {

namespace {

const char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte does not
// start one (overlong forms and surrogates count as invalid).
size_t ValidUtf8Length(std::string_view s, size_t i) {
  // Bytes are read as unsigned, since a plain char may be negative and would fail the range
  // checks.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  size_t n = s.size() - i;
  auto cont = [&](size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
  // C0 and C1 could only start overlong forms, so the range begins at C2. They fall through to 0,
  // as do stray continuation bytes and F5 and above. ASCII gives 0 as well, so the caller must
  // handle it first.
  if (c >= 0xC2 && c <= 0xDF) return (n >= 2 && cont(i + 1)) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (n < 3 || !cont(i + 1) || !cont(i + 2)) return 0;
    unsigned char c1 = byte(i + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
    if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    unsigned char c1 = byte(i + 1);
    if (c == 0xF0 && c1 < 0x90) return 0;   // overlong
    if (c == 0xF4 && c1 >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// A byte that stands for itself inside a JSON string: printable ASCII
// other than the quote, the backslash and the characters HTML treats
// specially.
inline bool IsPlainJsonByte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

}  // namespace

// Appends s as a quoted JSON string that is valid UTF-8 whatever bytes s holds. Each turn of the
// loop takes a plain stretch, one ASCII byte to escape, or one byte or sequence above ASCII.
void AppendJsonString(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    // Plain printable ASCII goes in whole stretches at a time.
    size_t plain = i;
    while (plain < s.size() && IsPlainJsonByte(static_cast<unsigned char>(s[plain]))) plain++;
    if (plain > i) {
      out.append(s.data() + i, plain - i);
      i = plain;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': case '>': case '&':
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
          } else {
            out.push_back(char(c));
          }
      }
      i++;
      continue;
    }
    size_t len = ValidUtf8Length(s, i);
    if (len == 0) {
      // Only one byte is skipped, so each bad byte gets its own replacement: E2 82 followed by "x"
      // gives two of them, then "x".
      out += "\\ufffd";
      i++;
      continue;
    }
    // U+2028 and U+2029 are E2 80 A8 / E2 80 A9.
    if (len == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      // Both are legal in JSON, but older JavaScript treats them as line ends inside a string
      // literal.
      out += (static_cast<unsigned char>(s[i + 2]) == 0xA8) ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out.push_back('"');
}

void AppendJsonDouble(std::string& out, double v) {
  if (std::isnan(v) || std::isinf(v)) {
    out += "0";  // JSON has no such numbers; the panel never produces them on purpose.
    return;
  }
  char buf[64];
  double a = std::fabs(v);
  // Very small and very large values take the exponent form, which also keeps the fixed form short
  // enough for buf. Zero is excluded so that it is written as "0".
  bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  // Without a precision, to_chars gives the shortest digits that read back as the same double; 2.0
  // comes out as "2".
  auto res = exponent ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific)
                      : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (exponent) {
    // Go writes 1e-7, not 1e-07.
    size_t n = s.size();
    // to_chars writes at least two exponent digits. In "1e-07" n is 5, so the erase at index 3
    // removes the 0 and leaves "1e-7".
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') {
      s.erase(n - 2, 1);
    }
  }
  out += s;
}

void JsonWriter::Newline() {
  if (indent_ == 0) return;
  out_.push_back('\n');
  // The depth is taken from the stack, so the stack must be changed before or after this call
  // according to which level the line belongs to.
  out_.append(stack_.size() * size_t(indent_), ' ');
}

void JsonWriter::BeforeValue() {
  // A value after its key stays on the same line, and the key has already been counted as the
  // member.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!stack_.empty()) {
    Level& l = stack_.back();
    // The count rises with each element, so the first gets no comma. With an empty stack nothing
    // is written, and a second top-level value would follow the first with no separator.
    if (l.count++ > 0) out_.push_back(',');
    Newline();
  }
}

void JsonWriter::Open(char c) {
  // Must run before the push, because the comma and indent belong to the enclosing container.
  BeforeValue();
  out_.push_back(c);
  stack_.push_back(Level{c == '{', 0});
}

void JsonWriter::Close(char c) {
  // Read before the pop, which discards the count. An empty container gets no line break and stays
  // "{}" or "[]".
  bool had = !stack_.empty() && stack_.back().count > 0;
  // Popping before Newline puts the closing bracket at the parent's indent. A container must be
  // open here.
  stack_.pop_back();
  if (had) Newline();
  out_.push_back(c);
}

JsonWriter& JsonWriter::BeginObject() { Open('{'); return *this; }
JsonWriter& JsonWriter::EndObject() { Close('}'); return *this; }
JsonWriter& JsonWriter::BeginArray() { Open('['); return *this; }
JsonWriter& JsonWriter::EndArray() { Close(']'); return *this; }

JsonWriter& JsonWriter::Key(std::string_view key) {
  // In an object the key, not the value, takes the comma and new line; the flag set below makes
  // the value skip them.
  BeforeValue();
  AppendJsonString(out_, key);
  out_.push_back(':');
  if (indent_ > 0) out_.push_back(' ');
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view s) {
  BeforeValue();
  AppendJsonString(out_, s);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool b) {
  BeforeValue();
  out_ += b ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t v) {
  BeforeValue();
  out_ += std::to_string(v);
  return *this;
}

JsonWriter& JsonWriter::Uint(uint64_t v) {
  BeforeValue();
  out_ += std::to_string(v);
  return *this;
}

JsonWriter& JsonWriter::Double(double v) {
  BeforeValue();
  AppendJsonDouble(out_, v);
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

// Writes a whole tree by calling itself for each member and element, so nested values get the same
// commas, indent and escapes as values written by hand.
JsonWriter& JsonWriter::Value(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object:
      BeginObject();
      for (auto it = v.begin(); it != v.end(); ++it) {  // std::map: byte order
        Key(it.key());
        Value(it.value());
      }
      return EndObject();
    case nlohmann::json::value_t::array:
      BeginArray();
      for (const auto& e : v) Value(e);
      return EndArray();
    case nlohmann::json::value_t::string: return String(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::boolean: return Bool(v.get<bool>());
    case nlohmann::json::value_t::number_integer: return Int(v.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: return Uint(v.get<uint64_t>());
    case nlohmann::json::value_t::number_float: return Double(v.get<double>());
    // Null lands here, together with kinds that have no JSON text form, such as binary.
    default: return Null();
  }
}

JsonWriter& JsonWriter::Field(std::string_view key, const std::vector<std::string>& v) {
  Key(key).BeginArray();
  for (const auto& s : v) String(s);
  return EndArray();
}

JsonWriter& JsonWriter::Field(std::string_view key, const std::map<std::string, std::string>& v) {
  // The map is walked in byte order of its keys, so equal maps give equal text.
  Key(key).BeginObject();
  for (const auto& [k, val] : v) Field(k, val);
  return EndObject();
}

}  // namespace cobbleden
