// The server's list icon, "server-icon.png" in the server folder: a PNG of
// exactly 64 x 64 pixels and at most 256 KiB, carried in the API as a data
// URL "data:image/png;base64,...".
#ifndef COBBLEDEN_SETUP_SERVER_ICON_H_
#define COBBLEDEN_SETUP_SERVER_ICON_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "config/config.h"

namespace cobbleden {

inline constexpr size_t kMaxServerIconBytes = 256 * 1024;
inline constexpr char kServerIconName[] = "server-icon.png";

// Standard base64 (RFC 4648 alphabet, padding required, nothing else
// allowed: no blanks, line breaks or URL-safe letters).
std::optional<std::string> DecodeBase64(std::string_view text);
std::string EncodeBase64(std::string_view bytes);

struct PngSize {
  uint32_t width = 0;
  uint32_t height = 0;
};
// The dimensions from a PNG's header: the signature, a well-formed IHDR
// chunk with a matching CRC and a valid colour type and depth, and for
// paletted images a valid PLTE chunk before the image data.
std::optional<PngSize> ReadPngSize(std::string_view bytes);

struct ServerIcon {
  bool present = false;
  std::string data_url;  // "" when not present
};
// The server folder whose icon may be read or changed: refused (kConflict)
// before setup is finished.
Result<std::string> ServerIconFolder(const Config& cfg);
// The icon of a server folder. A missing file is not an error; a file over
// 256 KiB is ("server-icon.png is unexpectedly large"). Errors are
// kInternal.
Result<ServerIcon> ReadServerIconDataURL(const std::string& server_dir);
// Checks a data URL (kInvalid errors with the owner-facing texts) and, only
// when every check passes, writes it durably as the folder's icon. A
// failure to write is reported as kInvalid too.
Status SaveServerIconDataURL(const std::string& server_dir, std::string_view data_url);
// Removes the folder's icon (kInternal on failure).
Status RemoveServerIcon(const std::string& server_dir);

}  // namespace cobbleden

#endif  // COBBLEDEN_SETUP_SERVER_ICON_H_
