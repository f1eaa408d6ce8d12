#include "setup/properties.h"

#include <algorithm>
#include <vector>

#include "base/file_util.h"
#include "base/strings.h"
#include "base/text_encoding.h"

namespace cobbleden {

namespace {

// The blanks of the properties format.
bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\f'; }

std::string_view SkipBlanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlankChar(s[i])) i++;
  return s.substr(i);
}

bool IsComment(std::string_view line) {
  std::string_view t = SkipBlanks(line);
  return t.empty() || t[0] == '#' || t[0] == '!';
}

// Number of backslashes just before position `end`.
size_t BackslashesBefore(std::string_view s, size_t end) {
  size_t n = 0;
  while (n < end && s[end - 1 - n] == '\\') n++;
  return n;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the escapes of a key or value (UTF-8 text). \uXXXX gives a UTF-16
// unit: a pair of surrogates becomes its character, a lone one U+FFFD. A
// malformed \u (which makes Java refuse the whole file) is kept as written.
std::string Unescape(std::string_view in) {
  if (in.find('\\') == std::string_view::npos) return std::string(in);
  std::string out;
  out.reserve(in.size());
  uint32_t high = 0;  // a pending high surrogate
  auto flush_high = [&] {
    if (high != 0) AppendUtf8(out, 0xFFFD);
    high = 0;
  };
  size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (c != '\\' || i + 1 >= in.size()) {
      flush_high();
      out.push_back(c);
      i++;
      continue;
    }
    const char e = in[i + 1];
    if (e == 'u') {
      uint32_t unit = 0;
      bool ok = i + 6 <= in.size();
      for (size_t k = 0; ok && k < 4; k++) {
        const int d = HexDigit(in[i + 2 + k]);
        if (d < 0) ok = false;
        unit = unit * 16 + uint32_t(d);
      }
      if (!ok) {
        flush_high();
        out.push_back(c);
        i++;
        continue;
      }
      i += 6;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        flush_high();
        high = unit;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (high != 0) {
          AppendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
          high = 0;
        } else {
          AppendUtf8(out, 0xFFFD);
        }
      } else {
        flush_high();
        AppendUtf8(out, unit);
      }
      continue;
    }
    flush_high();
    switch (e) {
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 'f': out.push_back('\f'); break;
      default: out.push_back(e);
    }
    i += 2;
  }
  flush_high();
  return out;
}

// One setting of the file: the physical lines it spans and its decoded key
// and value.
struct Entry {
  size_t first = 0;
  size_t last = 0;
  std::string key;
  std::string value;
};

// The key and value of one logical line (continuations already joined).
Entry SplitLogicalLine(std::string_view line) {
  size_t key_end = 0;
  size_t value_start = line.size();
  bool has_sep = false;
  bool escaped = false;
  for (; key_end < line.size(); key_end++) {
    const char c = line[key_end];
    if (!escaped && (c == '=' || c == ':')) {
      value_start = key_end + 1;
      has_sep = true;
      break;
    }
    if (!escaped && IsBlankChar(c)) {
      value_start = key_end + 1;
      break;
    }
    escaped = c == '\\' ? !escaped : false;
  }
  while (value_start < line.size()) {
    const char c = line[value_start];
    if (!IsBlankChar(c)) {
      if (has_sep || (c != '=' && c != ':')) break;
      has_sep = true;
    }
    value_start++;
  }
  // Blanks at the end are dropped unless escaped.
  size_t value_end = line.size();
  while (value_end > value_start && IsBlankChar(line[value_end - 1]) &&
         BackslashesBefore(line, value_end - 1) % 2 == 0) {
    value_end--;
  }
  Entry entry;
  entry.key = Unescape(line.substr(0, key_end));
  entry.value = Unescape(line.substr(value_start, value_end - value_start));
  return entry;
}

// The settings of the file's physical lines, in order.
std::vector<Entry> Entries(const std::vector<std::string_view>& lines) {
  std::vector<Entry> out;
  for (size_t i = 0; i < lines.size(); i++) {
    if (IsComment(lines[i])) continue;
    const size_t first = i;
    std::string joined(SkipBlanks(lines[i]));
    // An odd number of backslashes at the end continues the line; at the
    // end of the file the backslash is dropped.
    while (BackslashesBefore(joined, joined.size()) % 2 == 1) {
      joined.pop_back();
      if (i + 1 >= lines.size()) break;
      joined.append(SkipBlanks(lines[++i]));
    }
    Entry entry = SplitLogicalLine(joined);
    entry.first = first;
    entry.last = i;
    out.push_back(std::move(entry));
  }
  return out;
}

// The file's bytes as UTF-8 text.
std::string DecodeFileText(std::string_view bytes) {
  return IsValidUtf8(bytes) ? std::string(bytes) : Latin1ToUtf8(bytes);
}

// Splits at line feeds, carriage returns and the pair of both; a text
// ending in a line end gives no empty line after it.
std::vector<std::string_view> PhysicalLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') start++;
  }
  return lines;
}

// Appends the escaped form of text: a backslash, control characters and
// characters outside ASCII always; `special` decides for the rest.
template <typename Special>
std::string Escape(std::string_view text, Special special) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + 8);
  auto unit = [&](uint32_t u) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(u >> shift) & 15]);
  };
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A byte that is not valid UTF-8 stands for the ISO-8859-1 character.
      const size_t len = Utf8SequenceLength(text, i);
      const uint32_t cp = len == 0 ? c : DecodeUtf8At(text, i, len);
      i += len == 0 ? 1 : len;
      if (cp >= 0x10000) {
        unit(0xD800 + ((cp - 0x10000) >> 10));
        unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        unit(cp);
      }
      continue;
    }
    const bool first = i == 0;
    const bool last = i + 1 == text.size();
    i++;
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      unit(c);
    } else {
      if (special(char(c), first, last)) out.push_back('\\');
      out.push_back(char(c));
    }
  }
  return out;
}

}  // namespace

std::string EscapePropertyKey(std::string_view key) {
  return Escape(key, [](char c, bool, bool) { return c == ' ' || c == '=' || c == ':' || c == '#' || c == '!'; });
}

std::string EscapePropertyValue(std::string_view value) {
  // A blank at the start would be skipped by the reader, one at the end
  // dropped by the panel's own reading.
  return Escape(value, [](char c, bool first, bool last) { return c == ' ' && (first || last); });
}

Result<Properties> ParseProperties(std::string_view bytes, const std::string& path) {
  const std::string text = DecodeFileText(bytes);
  const std::vector<std::string_view> lines = PhysicalLines(text);
  for (std::string_view line : lines) {
    if (line.size() > kMaxPropertiesLine) {
      return InternalError(StrFormat("read %s: line longer than %zu bytes", path.c_str(), kMaxPropertiesLine));
    }
  }
  Properties out;
  for (Entry& entry : Entries(lines)) out[std::move(entry.key)] = std::move(entry.value);
  return out;
}

Result<Properties> ReadProperties(const std::string& path) {
  Result<std::string> text = ReadFile(path);
  if (!text.ok()) {
    if (text.status().code() == Code::kNotFound) return Properties{};
    return text.status();
  }
  return ParseProperties(*text, path);
}

std::string ApplyPropertyUpdates(std::string_view text, const Properties& updates) {
  // The owner's lines are kept byte for byte; only their line ends change.
  std::string normal = ReplaceAll(text, "\r\n", "\n");
  for (char& c : normal) {
    if (c == '\r') c = '\n';
  }
  std::vector<std::string> lines = Split(normal, "\n");
  // Keys are recognised in the decoded text, which has the same lines.
  const std::string decoded = DecodeFileText(normal);
  const std::vector<std::string> decoded_lines = Split(decoded, "\n");
  std::vector<std::string_view> views(decoded_lines.begin(), decoded_lines.end());

  std::vector<bool> drop(lines.size(), false);
  std::map<std::string, bool> done;
  for (const Entry& entry : Entries(views)) {
    auto it = updates.find(entry.key);
    if (it == updates.end()) continue;
    lines[entry.first] = EscapePropertyKey(entry.key) + "=" + EscapePropertyValue(it->second);
    for (size_t k = entry.first + 1; k <= entry.last; k++) drop[k] = true;
    done[entry.key] = true;
  }
  std::vector<std::string> kept;
  kept.reserve(lines.size() + updates.size());
  for (size_t k = 0; k < lines.size(); k++) {
    if (!drop[k]) kept.push_back(std::move(lines[k]));
  }
  // A file whose last line ends in a continuing backslash would take the
  // first added setting into that line: a blank line ends it first.
  const bool adding = std::any_of(updates.begin(), updates.end(), [&](const auto& u) { return !done[u.first]; });
  if (adding && !kept.empty() && BackslashesBefore(kept.back(), kept.back().size()) % 2 == 1) kept.emplace_back();
  for (const auto& [key, value] : updates) {
    if (!done[key]) kept.push_back(EscapePropertyKey(key) + "=" + EscapePropertyValue(value));
  }
  std::string out = Join(kept, "\n");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  out.push_back('\n');
  return out;
}

Status CheckPropertyUpdates(const Properties& updates) {
  for (const auto& update : updates) {
    const std::string& key = update.first;
    bool bad_key = IsComment(TrimView(key)) || Contains(key, "=") || key.find_first_of("\r\n") != std::string::npos;
    if (bad_key) {
      std::string quoted;
      AppendJsonString(quoted, key);
      return InvalidError(quoted + " is not a usable server.properties key");
    }
  }
  return Status::Ok();
}

Status UpdateProperties(const std::string& path, const Properties& updates) {
  TRY(CheckPropertyUpdates(updates));
  std::string text;
  Result<std::string> current = ReadFile(path);
  if (current.ok()) {
    text = std::move(current).value();
  } else if (current.status().code() != Code::kNotFound) {
    return current.status();
  }
  return WriteFileDurably(path, ApplyPropertyUpdates(text, updates), 0644, ".tmp");
}

Result<Properties> ReadServerProperties(const std::string& server_dir) {
  return WithCode(ReadProperties(JoinPath(server_dir, "server.properties")), Code::kInternal);
}

Result<Properties> PropertyUpdatesFromJson(const Json& body) {
  if (!body.is_object()) {
    return InvalidError(
        StrFormat("json: cannot unmarshal %s into value of type map[string]string", JsonKindName(body)));
  }
  Properties updates;
  for (auto it = body.begin(); it != body.end(); ++it) {
    if (it.value().is_null()) {  // a null member reads as an empty value
      updates[it.key()] = "";
      continue;
    }
    if (!it.value().is_string()) {
      return InvalidError(
          StrFormat("json: cannot unmarshal %s into value of type string", JsonKindName(it.value())));
    }
    updates[it.key()] = it.value().get<std::string>();
  }
  return updates;
}

Status ApplyServerProperties(ConfigStore& config, const Properties& updates) {
  const std::string path = JoinPath(config.Get().server_dir, "server.properties");
  Status written = UpdateProperties(path, updates);
  if (!written.ok()) return written.code() == Code::kInvalid ? written : written.WithCode(Code::kInternal);

  auto port = updates.find("server-port");
  if (port != updates.end()) {
    std::optional<int64_t> n = ParseInt(port->second);
    if (n && *n >= 1 && *n <= 65535) {
      // The file is already written; a failed save of the port is not
      // reported, as the file is what the server reads.
      config.Update([&](Config& c) { c.server_port = int(*n); }).IgnoreError();
    }
  }
  return Status::Ok();
}

}  // namespace cobbleden
