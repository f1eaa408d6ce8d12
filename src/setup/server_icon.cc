/*
 * Moves the server's icon between a base64 data URL and a PNG file in the server folder. Saving
 * checks the prefix, the base64, the byte count, the PNG structure and the pixel size in that
 * order, and touches the disk only once they pass. Reading just encodes the bytes it finds,
 * without checking that they form a PNG. The PNG check walks the chunks until the size is settled
 * and decodes no pixels.
 */
#include "setup/server_icon.h"

#include <zlib.h>

#include <algorithm>

#include "base/file_util.h"
#include "base/strings.h"

namespace cobbleden {

namespace {

constexpr std::string_view kDataUrlPrefix = "data:image/png;base64,";
// The literal has no zero byte, so the view made from it covers all eight bytes.
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// Gives 0 to 63, or -1 for anything else. That includes "=", so padding has to be dealt with
// before calling.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Each byte goes through uint8_t first: where char is signed, a byte such as 0x89 would otherwise
// widen to a negative number and set the higher bits. The caller makes sure that four bytes are
// there.
uint32_t BigEndian32(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
         uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

// Bit depths allowed for each PNG colour type.
bool ValidDepth(uint8_t color_type, uint8_t depth) {
  switch (color_type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: case 4: case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

}  // namespace

// Accepts no blanks or line breaks and needs full groups of four; empty text decodes to an empty
// string.
std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; j++) {
      char c = text[i + j];
      // Padding may stand just in the last two places of the final group.
      if (c == '=' && last && j >= 2) {
        pad++;
        v[j] = 0;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[j] = Base64Value(c);
      if (v[j] < 0) return std::nullopt;
    }
    // Four 6-bit values make 24 bits, and each "=" takes one byte off the output. "TQ==" has the
    // values 19 and 16, so n is 0x4D0000 and the one byte written is 0x4D, "M".
    uint32_t n = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
    out.push_back(char(n >> 16));
    if (pad < 2) out.push_back(char(n >> 8 & 0xff));
    if (pad < 1) out.push_back(char(n & 0xff));
  }
  return out;
}

std::string EncodeBase64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(4 * ((bytes.size() + 2) / 3));
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The last group may hold one or two bytes; its missing bits stay zero and its missing
    // characters become "=".
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t v = uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
    if (n > 1) v |= uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (n > 2) v |= uint32_t(static_cast<unsigned char>(bytes[i + 2]));
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
    out.push_back(n > 1 ? kAlphabet[v >> 6 & 63] : '=');
    out.push_back(n > 2 ? kAlphabet[v & 63] : '=');
  }
  return out;
}

std::optional<PngSize> ReadPngSize(std::string_view b) {
  // substr cuts short input down instead of failing, so a text under eight bytes simply does not
  // match.
  if (b.substr(0, kPngSignature.size()) != kPngSignature) return std::nullopt;
  size_t at = kPngSignature.size();
  std::optional<PngSize> size;
  uint8_t depth = 0;
  while (true) {
    // Twelve bytes are the least a chunk takes: length, type and checksum. at never passes the end
    // of b, so the subtraction cannot wrap.
    if (b.size() - at < 12) return std::nullopt;
    uint32_t length = BigEndian32(b, at);
    std::string_view type = b.substr(at + 4, 4);
    // The length is compared with what remains, before it is used to cut out the data or find the
    // checksum.
    if (length > 0x7fffffff || b.size() - at - 12 < length) return std::nullopt;
    std::string_view data = b.substr(at + 8, length);
    // The checksum covers type and data but not the length, so the second call carries on from the
    // first.
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4));
    crc = uint32_t(crc32(crc, reinterpret_cast<const Bytef*>(data.data()), uInt(length)));
    if (crc != BigEndian32(b, at + 8 + length)) return std::nullopt;
    at += 12 + length;

    // No size yet means this is the first chunk, which has to be the header.
    if (!size) {
      if (type != "IHDR" || length != 13) return std::nullopt;
      uint32_t w = BigEndian32(data, 0), h = BigEndian32(data, 4);
      uint8_t color = uint8_t(data[9]);
      depth = uint8_t(data[8]);
      if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) return std::nullopt;
      if (!ValidDepth(color, depth) || data[10] != 0 || data[11] != 0 || uint8_t(data[12]) > 1) {
        return std::nullopt;
      }
      size = PngSize{w, h};
      // Only a paletted image (type 3) needs a further look; for the rest the header settles the
      // answer.
      if (color != 3) return size;
      continue;
    }
    // A paletted image needs its palette before any image data.
    if (type == "PLTE") {
      uint32_t entries = length / 3;
      // Each entry is three bytes, and the depth limits how many can be addressed: at depth 2 a
      // palette of 12 bytes passes and one of 15 bytes, five entries, does not.
      if (length % 3 != 0 || entries == 0 || entries > (1u << depth)) return std::nullopt;
      return size;
    }
    // Other chunks before the palette are passed over. The loop ends because at grows by at least
    // 12 each round.
    if (type == "IDAT" || type == "IEND" || type == "IHDR") return std::nullopt;
  }
}

Result<std::string> ServerIconFolder(const Config& cfg) {
  if (!cfg.first_run_done || IsBlank(cfg.server_dir)) {
    return ConflictError("finish server setup before changing the Minecraft server icon");
  }
  return cfg.server_dir;
}

Result<ServerIcon> ReadServerIconDataURL(const std::string& server_dir) {
  Result<std::string> bytes = ReadFileLimited(JoinPath(server_dir, kServerIconName), kMaxServerIconBytes);
  if (!bytes.ok()) {
    // Having no icon is an ordinary answer, given as a default ServerIcon.
    if (bytes.status().code() == Code::kNotFound) return ServerIcon{};
    if (bytes.status().code() == Code::kInvalid) return InternalError("server-icon.png is unexpectedly large");
    return bytes.status().WithCode(Code::kInternal);
  }
  return ServerIcon{true, std::string(kDataUrlPrefix) + EncodeBase64(*bytes)};
}

Status SaveServerIconDataURL(const std::string& server_dir, std::string_view data_url) {
  if (!StartsWith(data_url, kDataUrlPrefix)) return InvalidError("server icon must be a PNG image");
  std::optional<std::string> png = DecodeBase64(data_url.substr(kDataUrlPrefix.size()));
  if (!png) return InvalidError("server icon data is not valid base64");
  // The limit applies to the decoded bytes, not to the longer base64 text.
  if (png->empty() || png->size() > kMaxServerIconBytes) {
    return InvalidError(StrFormat("server icon must be smaller than %zu KB", kMaxServerIconBytes / 1024));
  }
  std::optional<PngSize> size = ReadPngSize(*png);
  if (!size) return InvalidError("server icon is not a valid PNG");
  if (size->width != 64 || size->height != 64) {
    return InvalidError(StrFormat("server icon must be exactly 64x64 pixels; got %ux%u", size->width, size->height));
  }
  // Nothing is written before this point, so a refused image leaves an existing icon as it was.
  TRY(MakeDirs(server_dir, 0755).WithCode(Code::kInvalid));
  return WriteFileDurably(JoinPath(server_dir, kServerIconName), *png, 0644, ".tmp").WithCode(Code::kInvalid);
}

Status RemoveServerIcon(const std::string& server_dir) {
  return RemoveFile(JoinPath(server_dir, kServerIconName)).WithCode(Code::kInternal);
}

}  // namespace cobbleden
