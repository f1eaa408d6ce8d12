// Importing a world from a ZIP archive into a new folder of the server
// folder, and the upload that brings the archive in.
//
// The whole archive is checked before anything is written: every entry
// name must be a plain relative path that the host can hold safely, the
// names must be distinct (ignoring letter case, as Windows does), no entry
// may be a link, "level.dat" must be a file at the root, and the declared
// sizes must fit the 20 GiB limit and the free space of the server folder's
// file system. The entries are then unpacked into a ".panel-world-import-"
// folder inside the server folder, every entry's bytes counted against its
// declared size and its CRC-32 checked, and the folder is renamed into
// place in one step: the world is there complete or not at all.
#ifndef COBBLEDEN_OPS_WORLD_IMPORT_H_
#define COBBLEDEN_OPS_WORLD_IMPORT_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/progress.h"
#include "base/status.h"
#include "platform/disk_space.h"
#include "platform/file_sync.h"
#include "platform/staging.h"

namespace cobbleden {

inline constexpr uint64_t kWorldUploadLimit = 2ull << 30;     // 2 GiB
inline constexpr uint64_t kWorldExpandedLimit = 20ull << 30;  // 20 GiB
inline constexpr char kWorldImportPrefix[] = ".panel-world-import-";
inline constexpr char kWorldUploadPrefix[] = "world-upload-";

// 1 to 64 of A-Z, a-z, 0-9, "_" and "-", and no name that Windows keeps
// for a device ("con", "nul", "com1", ...; see platform/file_names.h).
bool IsWorldName(std::string_view name);

// Whether an entry name, as stored, is a relative path every element of
// which every host can hold: no backslash, not absolute (nor a drive
// letter), and every element a portable name (platform::IsPortableName: no
// empty, "." or ".." element, none ending in a dot or a blank, none of the
// characters <>:"|?* or control characters, no reserved device name such
// as CON, NUL, COM1 or LPT9, with or without an extension). A trailing "/"
// (a folder entry) is allowed.
bool IsSafeEntryName(std::string_view name);

struct WorldImportHost {
  // Free space of the file system holding a path.
  std::function<Result<uint64_t>(const std::string&)> free_bytes = platform::FreeDiskBytes;
  // Flushes everything written under a folder to stable storage; the
  // unpacked world goes through it before it is moved into place, so that
  // a world reported imported is never a tree of empty files after a power
  // cut.
  std::function<Status(const std::string&)> sync = platform::SyncFileSystemOf;
};

// Imports archive into server_dir/name. Every refusal is kInvalid with the
// owner-facing text; a host failure while unpacking is kInternal.
// `progress` (may be null) follows the steps and the bytes unpacked of the
// declared total.
Status ImportWorldZip(const std::string& server_dir, const std::string& name, const std::string& archive,
                      const WorldImportHost& host = {}, Progress* progress = nullptr);

// Removes what an import interrupted by a killed panel left behind: the
// ".panel-world-import-" folders of the server folder and the
// "world-upload-" files of the data directory. Gives how many were removed.
int RemoveWorldImportLeftovers(const std::string& server_dir, const std::string& data_dir);

// A declared upload length (the Content-Length header, "" when absent):
// refused with "world upload failed or exceeds 2 GiB" past the limit.
Status CheckWorldUploadLength(std::string_view content_length);
// The declared length as a number; 0 when absent or not a number.
uint64_t WorldUploadLength(std::string_view content_length);

// The uploaded archive, streamed to "world-upload-<random>.zip" in the data
// directory (mode 0600) and removed when this object goes.
class WorldUpload {
 public:
  static Result<WorldUpload> Create(const std::string& data_dir);
  WorldUpload(WorldUpload&& other) noexcept;
  WorldUpload& operator=(WorldUpload&&) = delete;
  ~WorldUpload();

  // Takes one piece of the body; false once writing failed or more than
  // the limit arrived (the caller stops reading).
  bool Take(std::string_view data);
  // Ends the upload; body_ok tells whether the whole body arrived. Fails
  // with "world upload failed or exceeds 2 GiB".
  Status Finish(bool body_ok);
  const std::string& path() const { return path_; }

 private:
  explicit WorldUpload(platform::NewFile file);

  std::string path_;
  std::optional<platform::NewFile> file_;
  uint64_t received_ = 0;
  bool failed_ = false;
};

}  // namespace cobbleden

#endif  // COBBLEDEN_OPS_WORLD_IMPORT_H_
