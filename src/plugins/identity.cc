/*
 * Works out a server's software and version by trying sources in turn: the trimmed configuration,
 * marker files in the server folder, the JAR name and last the latest log. A marker file overrides
 * the configured software, while the JAR name and the log only fill in a name that is still empty.
 */
#include "plugins/identity.h"

#include <re2/re2.h>

#include "base/file_util.h"
#include "base/strings.h"

namespace cobbleden {

namespace {

const RE2& MinecraftVersionRE() {
  // Takes two or three numeric parts, so both 1.21 and 1.21.1 match; being static, the pattern is
  // compiled only once.
  static const RE2 re(R"(\b(\d+(?:\.\d+){1,2})\b)");
  return re;
}

}  // namespace

ServerIdentity DetectServerIdentity(const Config& config) {
  ServerIdentity id{ToLower(Trim(config.server_software)), Trim(config.minecraft_version)};
  if (config.server_dir.empty()) return id;

  const std::string config_dir = JoinPath(config.server_dir, "config");
  for (const std::string& marker : {JoinPath(config_dir, "paper-global.yml"),
                                    JoinPath(config_dir, "paper-world-defaults.yml"),
                                    JoinPath(config.server_dir, "paper.yml")}) {
    Result<FileInfo> info = StatPath(marker);
    if (info.ok() && info->exists && !info->is_dir) {
      id.software = "paper";
      break;
    }
  }
  if (id.software.empty() && Contains(ToLower(config.jar_file), "paper")) id.software = "paper";

  if (id.version.empty()) {
    Result<std::string> log = ReadFile(JoinPath(JoinPath(config.server_dir, "logs"), "latest.log"));
    if (log.ok()) {
      static constexpr std::string_view kMarker = "Starting minecraft server version ";
      // Searching from the end finds the most recent start: a log with 1.20.6 and later 1.21.1
      // yields 1.21.1.
      size_t at = log->rfind(kMarker);
      if (at != std::string::npos) {
        std::string found;
        re2::StringPiece rest(log->data() + at + kMarker.size(), log->size() - at - kMarker.size());
        if (RE2::PartialMatch(rest, MinecraftVersionRE(), &found)) id.version = found;
      }
      if (id.software.empty() && Contains(ToLower(*log), "paper")) id.software = "paper";
    }
  }
  return id;
}

}  // namespace cobbleden
