// What staged unpacking needs of the host: fresh uniquely named folders and
// files next to their final place, files that are only ever created new,
// and the free space of a file system.
#ifndef COBBLEDEN_PLATFORM_STAGING_H_
#define COBBLEDEN_PLATFORM_STAGING_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/status.h"

namespace cobbleden::platform {

// A new folder inside `dir` named prefix + random characters, with exactly
// this mode.
Result<std::string> MakeUniqueDir(const std::string& dir, std::string_view prefix, uint32_t mode);

// A file that is created new (never opened through a link or over an
// existing entry) and written in order. Destroying it closes it.
class NewFile {
 public:
  // Creates path with the mode (less the process umask); an existing entry
  // of that name fails.
  static Result<NewFile> Create(const std::string& path, uint32_t mode);
  // A new file in `dir` named prefix + random characters + suffix, with
  // exactly this mode.
  static Result<NewFile> CreateUnique(const std::string& dir, std::string_view prefix,
                                      std::string_view suffix, uint32_t mode);
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  NewFile(const NewFile&) = delete;
  ~NewFile();

  Status Write(std::string_view data);
  // Closes the file; a failed close (a lost write) is an error.
  Status Close();
  const std::string& path() const { return path_; }

 private:
  NewFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_ = -1;
};

}  // namespace cobbleden::platform

#endif  // COBBLEDEN_PLATFORM_STAGING_H_
