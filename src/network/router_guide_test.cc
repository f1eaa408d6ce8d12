/*
 * Checks the exact rule text of the generic guide and then, through a table, which router or
 * provider words choose which guide. Note counts reveal the extra note: three is the generic set,
 * four means the row added its own.
 */
#include "network/router_guide.h"

#include <gtest/gtest.h>

namespace cobbleden {
namespace {

TEST(RouterGuideTest, GenericGuideWhenNothingIsKnown) {
  // Port 0 and a local address made of spaces both trigger the defaults.
  RouterGuide g = RouterGuideFor("", "", "", "", 0, "  ");
  EXPECT_EQ(g.name, "Generic home router");
  ASSERT_EQ(g.steps.size(), 5u);
  EXPECT_EQ(g.steps[2],
            "Create one rule named Minecraft: external/start port 25565, internal/end port 25565, protocol TCP, "
            "destination device/IP this server computer.");
  EXPECT_EQ(g.notes.size(), 3u);
  std::string json = ToJson(g);
  EXPECT_EQ(json.find("menuHint"), std::string::npos);
  EXPECT_EQ(json.find("needsApp"), std::string::npos);
  EXPECT_EQ(json.find("{\"name\":\"Generic home router\",\"summary\":"), 0u);

  RouterGuide filled = RouterGuideFor("", "", "", "", 25570, "192.168.1.20");
  EXPECT_EQ(filled.steps[2],
            "Create one rule named Minecraft: external/start port 25570, internal/end port 25570, protocol TCP, "
            "destination device/IP 192.168.1.20.");
}

TEST(RouterGuideTest, MatchTable) {
  // The NETGEAR case also names Rogers and still expects the NETGEAR guide, because that row comes
  // earlier in the guide table. Upper-case inputs show that case does not matter, and the last
  // entry contains no table word.
  struct Case {
    const char* manufacturer;
    const char* model;
    const char* name;
    const char* provider;
    const char* guide;
    bool needs_app;
    size_t notes;
  } cases[] = {
      {"TP-LINK Technologies", "", "", "", "TP-Link router", false, 3},
      {"NETGEAR", "", "", "Rogers", "NETGEAR router", false, 3},
      {"Acme", "X1", "Home", "Bell Canada", "Bell / Sagemcom gateway", false, 4},
      {"", "CGA4233", "", "", "Technicolor gateway", false, 3},
      {"", "", "My eero network", "", "eero", true, 4},
      {"", "", "", "Plume Design", "Plume-managed network", true, 3},
      {"Ubiquiti Inc.", "", "", "", "Ubiquiti / UniFi", false, 4},
      {"", "", "", "Comcast Cable", "Provider-managed Ignite/Xfinity-style gateway", true, 4},
      {"Arcadyan", "", "", "", "TELUS gateway", false, 4},
      {"Acme", "Router", "Home", "Some ISP", "Generic home router", false, 3},
  };
  for (const Case& c : cases) {
    RouterGuide g = RouterGuideFor(c.manufacturer, c.model, c.name, c.provider, 25565, "10.0.0.2");
    // The four inputs are printed on failure to identify the case.
    EXPECT_EQ(g.name, c.guide) << c.manufacturer << c.model << c.name << c.provider;
    EXPECT_EQ(g.needs_app, c.needs_app) << c.guide;
    EXPECT_EQ(g.notes.size(), c.notes) << c.guide;
  }
  RouterGuide bell = RouterGuideFor("", "", "", "Bell Canada", 1, "");
  // The row's own note is appended after the generic ones, so it is the last.
  EXPECT_EQ(bell.notes.back(),
            "Bell gateway menu names vary between Home Hub and Giga Hub models. Use the detected gateway address "
            "rather than assuming a fixed address.");
  EXPECT_EQ(bell.menu_hint, "Advanced tools/settings \u2192 Port Forwarding");
  RouterGuide provider = RouterGuideFor("", "", "", "Xfinity", 1, "");
  // The menu hint spells Wi-Fi with the non-breaking hyphen U+2011, so a search with a plain
  // hyphen would not find it.
  EXPECT_NE(provider.menu_hint.find("Wi\u2011Fi"), std::string::npos);
  EXPECT_NE(ToJson(provider).find("\"needsApp\":true"), std::string::npos);
}

}  // namespace
}  // namespace cobbleden
