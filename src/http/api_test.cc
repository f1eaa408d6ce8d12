/*
 * Checks the JSON conventions from both sides: the exact bytes, status and content type of
 * answers, and the fields and error texts obtained from request bodies. The expected strings are
 * compared whole, so a change of key order, spacing or the final line feed fails here.
 */
#include "http/api.h"

#include <gtest/gtest.h>

namespace cobbleden::http {
namespace {

TEST(ErrorAnswers, OneMappingFromKindToStatus) {
  struct Case {
    Code code;
    int status;
  } cases[] = {
      {Code::kOk, 200},       {Code::kInvalid, 400},         {Code::kForbidden, 403},
      {Code::kNotFound, 404}, {Code::kConflict, 409},        {Code::kTooManyRequests, 429},
      {Code::kInternal, 500}, {Code::kNotSupported, 501},    {Code::kUpstream, 502},
  };
  for (const Case& c : cases) EXPECT_EQ(HttpStatusFor(c.code), c.status) << int(c.code);

  Response with_hint;
  // The quotes in the message show that text is escaped on its way into the body.
  Bad(with_hint, ConflictError("server is \"busy\"").WithHint("Stop it first."));
  EXPECT_EQ(with_hint.status(), 409);
  EXPECT_EQ(with_hint.body(), "{\"error\":\"server is \\\"busy\\\"\",\"hint\":\"Stop it first.\"}\n");
  EXPECT_EQ(with_hint.Header("Content-Type"), "application/json; charset=utf-8");

  Response plain;
  Bad(plain, UpstreamError("PaperMC returned HTTP 503"));
  EXPECT_EQ(plain.status(), 502);
  // Without a hint the body has no hint key at all, not an empty one.
  EXPECT_EQ(plain.body(), "{\"error\":\"PaperMC returned HTTP 503\"}\n");
}

TEST(OkAnswers, PlainAndWithMessage) {
  Response ok;
  OkOut(ok);
  EXPECT_EQ(ok.status(), 200);
  EXPECT_EQ(ok.body(), "{\"ok\":true}\n");
  Response message;
  OkMessage(message, "Backup restored.");
  EXPECT_EQ(message.body(), "{\"ok\":true,\"message\":\"Backup restored.\"}\n");
}

// Field names match whatever their case, and both an empty object and null count as a record with
// nothing set. The type name passed in serves the error texts, as the last two cases show.
TEST(JsonBodies, DecodeAndReadFields) {
  struct Case {
    const char* body;
    const char* error;  // "" when the read succeeds
    const char* name;
  } cases[] = {
      {"{\"name\":\"a.jar\"}", "", "a.jar"},
      {"{\"NAME\":\"b.jar\"}", "", "b.jar"},
      {"{}", "", ""},
      {"null", "", ""},
      {"", "EOF", ""},
      {"{\"name\":", "unexpected EOF", ""},
      {"{\"name\":5}", "json: cannot unmarshal number 5 into field deleteRequest.name of type string", ""},
      {"[1]", "json: cannot unmarshal array into value of type deleteRequest", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Request req = Request::ForTest("POST", "/", c.body);
    std::string name;
    Status s = DecodeJsonFields(req, "deleteRequest", [&](JsonFieldReader& r) { r.Read("name", name); });
    EXPECT_EQ(s.message(), c.error);
    EXPECT_EQ(s.code(), s.ok() ? Code::kOk : Code::kInvalid);
    // Also compared after a failed read, where name must still be empty.
    EXPECT_EQ(name, c.name);
  }
}

}  // namespace
}  // namespace cobbleden::http
