/*
 * Builds a port-forwarding guide in two stages and writes it as JSON. RouterGuideFor first fills
 * the generic text with the port and local address, then lays the first matching table row over
 * it. A row replaces the title, sets the menu hint and app flag, and may append a note. Summary,
 * steps and the generic notes stay, so a router that matches no row still gets complete
 * instructions.
 */
#include "network/router_guide.h"

#include <initializer_list>

#include "base/strings.h"

namespace cobbleden {

namespace {

// One table row, chosen when at least one of its words is found. The words must be lower case,
// since they are looked up in a lower-cased key.
struct GuideRow {
  std::initializer_list<const char*> words;
  const char* name;
  const char* menu_hint;
  bool needs_app;
  const char* extra_note;  // nullptr: none
};

// Order decides when several rows match. A NETGEAR router on a Rogers line has both words in its
// key and gets the netgear row, because that one stands first. A row inserted higher up takes
// precedence over those below it.
const GuideRow kRows[] = {
    {{"tp-link"}, "TP-Link router", "Advanced \u2192 NAT Forwarding \u2192 Virtual Servers / Port Forwarding", false,
     nullptr},
    {{"netgear"}, "NETGEAR router", "Advanced \u2192 Advanced Setup \u2192 Port Forwarding / Port Triggering", false,
     nullptr},
    {{"asus"}, "ASUS router", "WAN \u2192 Virtual Server / Port Forwarding", false, nullptr},
    {{"linksys"}, "Linksys router", "Security or Apps & Gaming \u2192 Port Forwarding", false, nullptr},
    {{"eero"}, "eero", "eero app \u2192 Settings \u2192 Network settings \u2192 Reservations & port forwarding", true,
     "eero normally manages this in the mobile app rather than a traditional router webpage."},
    {{"ubiquiti", "unifi"}, "Ubiquiti / UniFi",
     "UniFi Network \u2192 Settings \u2192 Security / Policy Engine \u2192 Port Forwarding", false,
     "Menu names differ between UniFi Network versions; use the search box for 'port forwarding' if present."},
    {{"sagemcom", "bell"}, "Bell / Sagemcom gateway", "Advanced tools/settings \u2192 Port Forwarding", false,
     "Bell gateway menu names vary between Home Hub and Giga Hub models. Use the detected gateway address rather "
     "than assuming a fixed address."},
    {{"rogers", "shaw", "xfinity", "comcast"}, "Provider-managed Ignite/Xfinity-style gateway",
     "Provider Home/Connect app \u2192 Network / Wi\u2011Fi equipment \u2192 Advanced settings \u2192 Port forwarding",
     true,
     "On many newer Rogers/Shaw/Xfinity gateways, port forwarding is managed in the provider's app instead of the "
     "local router webpage."},
    {{"hitron", "coda"}, "Hitron gateway", "Basic / Gateway / Advanced \u2192 Port Forwarding", false, nullptr},
    {{"technicolor", "cga"}, "Technicolor gateway", "Advanced \u2192 WAN Services / Port Forwarding", false, nullptr},
    {{"plume"}, "Plume-managed network", "Provider/HomePass app \u2192 Advanced settings \u2192 Port Forwarding", true,
     nullptr},
    {{"telus", "arcadyan"}, "TELUS gateway", "Network / Advanced \u2192 Port Forwarding", false,
     "TELUS gateway models vary. The sticker on the gateway normally has the admin access information."},
};

// Expects a port and a local text that are already settled, because both go into the third step
// unchanged.
RouterGuide GenericGuide(int port, const std::string& local) {
  RouterGuide g;
  g.name = "Generic home router";
  g.summary =
      "Open your router settings, find Port Forwarding (sometimes called NAT or Virtual Server), and send "
      "Minecraft's TCP port to this computer.";
  g.steps = {
      "Open the router address shown above and sign in with the router administrator account. The login is often "
      "on a sticker, in your provider app, or known by the person who set up the Internet.",
      "Look for Port Forwarding, NAT, Virtual Server, Firewall, or Advanced settings.",
      StrFormat("Create one rule named Minecraft: external/start port %d, internal/end port %d, protocol TCP, "
                "destination device/IP %s.",
                port, port, local.c_str()),
      "Save/apply the rule. If the router asks for a device instead of an IP, choose the computer running "
      "Cobbleden.",
      "Keep the server running and have someone outside your home network try to connect using your public IP. A "
      "phone on cellular data is also useful for testing.",
  };
  g.notes = {
      "Do not forward Cobbleden's own port 8765. Only forward the Minecraft game port.",
      "Keep online-mode enabled unless you understand the security consequences of disabling it.",
      "If forwarding looks correct but nobody can connect, your ISP may use CGNAT or another upstream router. The "
      "panel explains that below.",
  };
  return g;
}

}  // namespace

void WriteJson(JsonWriter& w, const RouterGuide& g) {
  w.BeginObject().Field("name", g.name).Field("summary", g.summary).Field("steps", g.steps);
  if (!g.notes.empty()) w.Field("notes", g.notes);
  if (!g.menu_hint.empty()) w.Field("menuHint", g.menu_hint);
  if (g.needs_app) w.Field("needsApp", true);
  w.EndObject();
}

RouterGuide RouterGuideFor(std::string_view manufacturer, std::string_view model, std::string_view name,
                           std::string_view provider, int port, std::string_view local_ip) {
  // The separating spaces keep the end of one field and the start of the next from forming a table
  // word together.
  const std::string key = ToLower(Join({std::string(manufacturer), std::string(model), std::string(name),
                                        std::string(provider)},
                                       " "));
  // Defaults are settled before formatting, so GenericGuide does not see port 0 or a blank
  // address: 0 prints as 25565, while 25570 prints as itself.
  RouterGuide g = GenericGuide(port < 1 ? 25565 : port, Nonempty(local_ip, "this server computer"));
  for (const GuideRow& row : kRows) {
    bool match = false;
    // The word may be part of a longer one, so "cga" matches the model CGA4233.
    for (const char* word : row.words) match = match || Contains(key, word);
    if (!match) continue;
    g.name = row.name;
    g.menu_hint = row.menu_hint;
    g.needs_app = row.needs_app;
    // The check is needed because building a std::string from nullptr is undefined.
    if (row.extra_note) g.notes.push_back(row.extra_note);
    // Stopping here keeps a later matching row from overwriting the title and adding a second
    // note.
    break;
  }
  return g;
}

}  // namespace cobbleden
