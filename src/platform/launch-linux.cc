/*
 * Starts programs in a session of their own; opening a URL or folder is the same launch with
 * xdg-open, so success means only that the handler started.
 */
#include "platform/launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/file_util.h"

extern char** environ;

namespace cobbleden::platform {

Status StartDetached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // File actions run in the order added, so the standard streams are set up before everything from
  // 3 upwards is closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns the error number rather than setting errno, so rc is passed on.
  if (rc != 0) return SysError("exec: \"" + program + "\"", "", rc);
  // An ended child stays a zombie until its parent waits for it. The thread may outlive this call,
  // so it holds its own copy of pid.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return Status::Ok();
}

Status OpenUrl(const std::string& url) { return StartDetached("xdg-open", {url}); }

Status OpenFolder(const std::string& path) { return StartDetached("xdg-open", {path}); }

}  // namespace cobbleden::platform
