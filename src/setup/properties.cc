#include "setup/properties.h"

#include <vector>

#include "base/file_util.h"
#include "base/strings.h"

namespace cobbleden {

namespace {

bool IsComment(std::string_view trimmed) {
  return trimmed.empty() || trimmed[0] == '#' || trimmed[0] == '!';
}

}  // namespace

Result<Properties> ParseProperties(std::string_view text, const std::string& path) {
  Properties out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxPropertiesLine) {
      return InternalError(StrFormat("read %s: line longer than %zu bytes", path.c_str(), kMaxPropertiesLine));
    }
    std::string_view t = TrimView(line);
    if (IsComment(t)) continue;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) continue;
    out[Trim(t.substr(0, eq))] = Trim(t.substr(eq + 1));
  }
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
  std::vector<std::string> lines = Split(ReplaceAll(text, "\r\n", "\n"), "\n");
  std::map<std::string, bool> done;
  for (std::string& line : lines) {
    std::string_view t = TrimView(line);
    if (IsComment(t)) continue;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = Trim(t.substr(0, eq));
    auto it = updates.find(key);
    if (it == updates.end()) continue;
    line = key + "=" + it->second;
    done[key] = true;
  }
  for (const auto& [key, value] : updates) {
    if (!done[key]) lines.push_back(key + "=" + value);
  }
  std::string out = Join(lines, "\n");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  out.push_back('\n');
  return out;
}

Status CheckPropertyUpdates(const Properties& updates) {
  for (const auto& [key, value] : updates) {
    std::string_view k = TrimView(key);
    bool bad_key = IsComment(k) || Contains(key, "=") || key.find_first_of("\r\n") != std::string::npos;
    if (bad_key) {
      std::string quoted;
      AppendJsonString(quoted, key);
      return InvalidError(quoted + " is not a usable server.properties key");
    }
    if (value.find_first_of("\r\n") != std::string::npos) {
      return InvalidError(StrFormat("the value of %s must be a single line", key.c_str()));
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
