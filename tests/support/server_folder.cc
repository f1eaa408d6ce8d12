/*
 * Writes the files of a server folder one after another, each through a helper that makes missing
 * parent folders first. The first failure ends the call and leaves the files written before it in
 * place.
 */
#include "support/server_folder.h"

#include "base/file_util.h"
#include "base/strings.h"

namespace cobbleden::testing {

namespace {

Status Write(const std::string& dir, const std::string& rel, std::string_view content) {
  std::string path = JoinPath(dir, rel);
  TRY(MakeDirs(DirName(path)));
  return WriteFileDurably(path, content, 0644);
}

}  // namespace

Status WriteServerFolder(const std::string& dir, const ServerFolder& folder) {
  TRY(Write(dir, "eula.txt", "#By changing the setting below to TRUE...\neula=true\n"));
  std::string switches;
  // The map is sorted by key, so b=2 and a=1 come out as "a=1\nb=2\n". Without switches the file
  // is still written, empty.
  for (const auto& [k, v] : folder.switches) switches += k + "=" + v + "\n";
  TRY(Write(dir, "fake-paper.properties", switches));
  if (folder.game_port != 0) {
    TRY(Write(dir, "server.properties", StrFormat("server-port=%d\n", folder.game_port)));
  }
  if (!folder.jar.empty()) {
    ASSIGN_OR_RETURN(std::string jar, ReadFile(folder.jar));
    TRY(Write(dir, "server.jar", jar));
  }
  if (!folder.minecraft_version.empty()) {
    TRY(Write(dir, "config/paper-global.yml", "_version: 29\n"));
    TRY(Write(dir, "logs/latest.log",
              "[12:00:00 INFO]: Starting minecraft server version " + folder.minecraft_version + "\n"));
  }
  return Status::Ok();
}

}  // namespace cobbleden::testing
