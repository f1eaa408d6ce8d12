// Answers go out as the panel made them: whatever a client accepts, the
// server compresses nothing on the fly (JSON and the console's event stream
// alike), and browser files come in their precompressed forms.
#include <gtest/gtest.h>

#include "base/strings.h"
#include "support/panel_harness.h"

namespace cobbleden {
namespace {

using testing::PanelHarness;
using testing::RawExchange;

std::string HeadersOf(const std::string& exchange) {
  return ToLower(exchange.substr(0, exchange.find("\r\n\r\n")));
}

TEST(ServedForms, NothingIsCompressedWhileAnswering) {
  PanelHarness panel;
  struct Case {
    std::string path;
    std::string accept;
    int status;
    std::string content_type;
    std::string coding;  // the precompressed form, or "" for none
    int timeout_ms;
  } cases[] = {
      // The event stream never ends by itself: read its start.
      {"/api/console/events", "gzip, deflate, br", 200, "text/event-stream", "", 700},
      {"/api/console/history", "gzip, deflate, br", 200, "application/json", "", 5000},
      {"/api/config", "br", 200, "application/json", "", 5000},
      {"/nope.js", "gzip, br", 404, "text/plain", "", 5000},
      {"/app.js", "gzip, deflate, br", 200, "text/javascript", "br", 5000},
      // Refused by this client, so nobody may compress it.
      {"/app.js", "br;q=0, gzip;q=0", 200, "text/javascript", "", 5000},
  };
  for (const Case& c : cases) {
    const std::string head = HeadersOf(RawExchange(
        panel.port(),
        "GET " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(panel.port()) +
            "\r\nAccept-Encoding: " + c.accept + "\r\nConnection: close\r\n\r\n",
        c.timeout_ms));
    EXPECT_TRUE(StartsWith(head, "http/1.1 " + std::to_string(c.status))) << c.path << "\n" << head;
    EXPECT_TRUE(Contains(head, "content-type: " + c.content_type)) << c.path << "\n" << head;
    if (c.coding.empty()) {
      EXPECT_FALSE(Contains(head, "content-encoding")) << c.path << "\n" << head;
    } else {
      EXPECT_TRUE(Contains(head, "content-encoding: " + c.coding)) << c.path << "\n" << head;
    }
    // The security filter's headers stay on every answer.
    EXPECT_TRUE(Contains(head, "x-frame-options: deny")) << c.path;
    EXPECT_TRUE(Contains(head, "x-content-type-options: nosniff")) << c.path;
  }
}

}  // namespace
}  // namespace cobbleden
