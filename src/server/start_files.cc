/*
 * Finds the jar a start would run and checks it and the EULA file on disk, afresh at each call
 * with nothing cached.
 */
#include "server/start_files.h"

#include "base/file_util.h"
#include "base/strings.h"

namespace cobbleden {

std::string ServerJarPath(const std::string& server_dir, const std::string& jar_file) {
  return IsAbsPath(jar_file) ? jar_file : JoinPath(server_dir, jar_file);
}

Status CheckServerJar(const std::string& jar) {
  Result<FileInfo> info = StatPath(jar);
  if (!info.ok() || !info->exists) return ConflictError("server JAR not found: " + jar);
  // Only kind and size count here: 1023 bytes are refused, 1024 pass, and the jar is not opened.
  if (info->is_dir || info->size < 1024) {
    return ConflictError("server JAR looks empty or invalid: " + jar);
  }
  return Status::Ok();
}

bool EulaAccepted(const std::string& server_dir) {
  Result<std::string> eula = ReadFile(JoinPath(server_dir, "eula.txt"));
  return eula.ok() && Contains(ToLower(*eula), "eula=true");
}

}  // namespace cobbleden
