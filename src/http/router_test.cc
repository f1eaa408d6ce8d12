/*
 * Runs a table of requests through one Router, then adds a fallback and sends it an unknown path.
 * Each handler writes its label into a shared string, which shows which one ran or that none did.
 * The fallback is set last because the 404 rows depend on there being none.
 */
#include "http/router.h"

#include <gtest/gtest.h>

namespace cobbleden::http {
namespace {

TEST(Router, MethodsPathsAndFallback) {
  Router router;
  std::string ran;
  auto handler = [&](std::string name) {
    // The label is copied because the parameter is gone once the outer lambda returns; ran
    // outlives every handler, so a reference is enough.
    return [&ran, name](Request&, Response& res) {
      ran = name;
      res.SetBody(name, "text/plain");
    };
  };
  router.Handle("GET", "/api/one", handler("one"));
  router.Handle("GET", "/api/two", handler("two get"));
  router.Handle("POST", "/api/two", handler("two post"));
  // Overwrites the entry made just above, so the path still holds two methods, and the DELETE row
  // gets its 405 without an Allow header.
  router.Handle("POST", "/api/two", handler("two post, later"));
  router.Handle(kAnyMethod, "/api/any", handler("any"));

  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* ran;    // "" when no handler ran
    const char* allow;  // the Allow header
  } cases[] = {
      {"GET", "/api/one", 200, "one", ""},
      {"GET", "/api/one?x=1", 200, "one", ""},
      {"POST", "/api/one", 405, "", "GET"},
      {"HEAD", "/api/one", 405, "", "GET"},
      {"GET", "/api/two", 200, "two get", ""},
      {"POST", "/api/two", 200, "two post, later", ""},
      {"DELETE", "/api/two", 405, "", ""},
      {"PATCH", "/api/any", 200, "any", ""},
      {"GET", "/api/one/", 404, "", ""},
      {"GET", "/api/one/more", 404, "", ""},
      {"GET", "/", 404, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    // Without this, a 405 or 404 row would see the label of an earlier row.
    ran.clear();
    Request req = Request::ForTest(c.method, c.target);
    Response res;
    router.Serve(req, res);
    EXPECT_EQ(res.status(), c.status);
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(res.Header("Allow"), c.allow);
    if (c.status == 405) {
      EXPECT_EQ(res.body(), "{\"error\":\"method not allowed\"}\n");
    } else if (c.status == 404) {
      EXPECT_EQ(res.body(), "404 page not found\n");
    }
  }

  // Unknown paths go to the fallback, whatever the method.
  router.SetFallback(handler("files"));
  for (const char* method : {"GET", "POST"}) {
    Request req = Request::ForTest(method, "/app.js");
    Response res;
    router.Serve(req, res);
    EXPECT_EQ(res.body(), "files") << method;
  }
}

}  // namespace
}  // namespace cobbleden::http
