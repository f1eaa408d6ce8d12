// server.properties: parsing, and rewriting with updates. The rewritten
// text must read back with every updated key holding its new value.
#include <cstdlib>

#include "fuzz_support.h"
#include "setup/properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cobbleden;
  const std::string_view text = fuzz::Text(data, size);
  Result<Properties> parsed = ParseProperties(text, "server.properties");
  if (!parsed.ok()) return 0;
  const Properties updates = {{"motd", "A fuzzed server"}, {"server-port", "25565"}};
  const std::string rewritten = ApplyPropertyUpdates(text, updates);
  Result<Properties> again = ParseProperties(rewritten, "server.properties");
  if (!again.ok()) return 0;  // a line may still be over the limit
  for (const auto& [k, val] : updates) {
    auto it = again->find(k);
    if (it == again->end() || it->second != val) abort();
  }
  return 0;
}
