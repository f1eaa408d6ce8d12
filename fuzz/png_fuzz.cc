// The server icon: base64 decoding of the uploaded data URL and the PNG
// header check. Base64 must round-trip.
#include <cstdlib>

#include "fuzz_support.h"
#include "setup/server_icon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cobbleden;
  const std::string_view bytes = fuzz::Text(data, size);
  ReadPngSize(bytes);
  if (DecodeBase64(EncodeBase64(bytes)) != std::string(bytes)) abort();
  if (std::optional<std::string> decoded = DecodeBase64(bytes)) ReadPngSize(*decoded);
  return 0;
}
