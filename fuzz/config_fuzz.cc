// The panel's config.json as read at start: lenient reading over the
// defaults, then normalisation. A normalised record must be a fixed point
// and survive a write and a read unchanged.
#include <cstdlib>

#include "config/config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cobbleden;
  Result<Json> v = ParseJson(fuzz::Text(data, size));
  if (!v.ok()) return 0;
  Config c = EmptyConfig();
  if (!ReadConfigJson(*v, &c).ok()) return 0;
  Normalize(&c);
  Config again = c;
  Normalize(&again);
  if (!(again == c)) abort();
  Result<Json> written = ParseJson(ToJson(c));
  if (!written.ok()) abort();
  Config read = EmptyConfig();
  if (!ReadConfigJson(*written, &read).ok() || !(read == c)) abort();
  return 0;
}
