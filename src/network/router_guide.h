// Port-forwarding guides: one generic guide with the steps, filled with the
// game port and the computer's local address, and a fixed table of router
// makers and Internet providers that retitles it, says where the maker keeps
// port forwarding and whether it lives in a phone app.
#ifndef COBBLEDEN_NETWORK_ROUTER_GUIDE_H_
#define COBBLEDEN_NETWORK_ROUTER_GUIDE_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"

namespace cobbleden {

struct RouterGuide {
  std::string name;
  std::string summary;
  std::vector<std::string> steps;
  std::vector<std::string> notes;  // "notes" left out when empty
  std::string menu_hint;           // "menuHint" left out when empty
  bool needs_app = false;          // "needsApp" left out when false
};

void WriteJson(JsonWriter& w, const RouterGuide& g);

// The guide for what discovery found. The first table row with a word
// contained in "manufacturer model name provider" (lower case) wins; a port
// below 1 means 25565; a blank local address reads "this server computer".
RouterGuide RouterGuideFor(std::string_view manufacturer, std::string_view model, std::string_view name,
                           std::string_view provider, int port, std::string_view local_ip);

}  // namespace cobbleden

#endif  // COBBLEDEN_NETWORK_ROUTER_GUIDE_H_
