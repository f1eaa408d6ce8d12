// What routers answer: SSDP replies, the UPnP device description (XML) and
// the public address lookup.
#include <set>

#include "fuzz_support.h"
#include "network/discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cobbleden;
  const std::string_view text = fuzz::Text(data, size);
  ParseDeviceDescription(text).status().IgnoreError();
  std::set<std::string> locations;
  AddSsdpLocations(text, &locations);
  for (const std::string& url : locations) IsFetchableDescriptionUrl(url);
  ParsePublicNetwork(text).status().IgnoreError();
  return 0;
}
