#include "http/request.h"

#include <gtest/gtest.h>

namespace cobbleden::http {
namespace {

TEST(Query, ParsingAndUnescaping) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* raw;
    Pairs pairs;
  } cases[] = {
      {"", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1&&a=2&", {{"a", "1"}, {"a", "2"}}},
      {"flag&x=", {{"flag", ""}, {"x", ""}}},
      {"q=hello+world%21", {{"q", "hello world!"}}},
      {"path=world%2Fregion%2fr.0.0.mca", {{"path", "world/region/r.0.0.mca"}}},
      {"bad=%zz%4", {{"bad", "%zz%4"}}},
      {"k%3Dx=v%3D", {{"k=x", "v="}}},
      {"eq=a=b", {{"eq", "a=b"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseQuery(c.raw), c.pairs) << c.raw;

  Request req = Request::ForTest("GET", "/api/files/read?path=a%20b&path=second&empty=");
  EXPECT_EQ(req.path(), "/api/files/read");
  EXPECT_EQ(req.Query("path"), "a b");
  EXPECT_EQ(req.Query("empty"), "");
  EXPECT_EQ(req.Query("missing"), "");
}

TEST(Headers, NamesIgnoreCase) {
  Request req = Request::ForTest("GET", "/", "", {{"Content-Type", "a"}, {"content-type", "b"}});
  EXPECT_EQ(req.Header("CONTENT-TYPE"), "a");
  EXPECT_TRUE(req.HasHeader("content-TYPE"));
  EXPECT_FALSE(req.HasHeader("Host"));
}

TEST(Body, ReadOnceWithinTheLimit) {
  struct Case {
    const char* body;
    uint64_t limit;
    const char* kept;
    bool cut;
  } cases[] = {
      {"", 10, "", false},
      {"hello", 10, "hello", false},
      {"hello", 5, "hello", false},
      {"hello world", 5, "hello", true},
      {"hello", 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Request req = Request::ForTest("POST", "/", c.body);
    std::string out;
    bool cut = false;
    ASSERT_TRUE(req.ReadBody(c.limit, &out, &cut).ok());
    EXPECT_EQ(out, c.kept);
    EXPECT_EQ(cut, c.cut);
    EXPECT_TRUE(req.body_consumed());
    // A second read of any kind is refused; the drain has nothing left to do.
    Status again = req.ReadBody(c.limit, &out);
    EXPECT_EQ(again.message(), "request body was already read");
    EXPECT_FALSE(req.StreamBody([](std::string_view) { return true; }).ok());
    EXPECT_TRUE(req.DrainBody());
  }
}

// A body delivered in `chunks` pieces of `size` bytes; false (a transport
// failure) after `fail_after` pieces when that is not negative.
Request ChunkedRequest(int chunks, size_t size, int* delivered, int fail_after = -1) {
  Request req("POST", "/", "");
  req.SetBodySource([=](const Request::ChunkFn& fn) {
    const std::string piece(size, 'x');
    for (int i = 0; i < chunks; i++) {
      if (i == fail_after) return false;
      ++*delivered;
      if (!fn(piece)) return false;
    }
    return true;
  });
  return req;
}

TEST(Body, TheUnreadRestIsDrainedUpToTheLimit) {
  constexpr size_t kMiB = 1 << 20;
  const int over = int(Request::kMaxDrainBytes / kMiB) + 3;
  struct Case {
    const char* name;
    int chunks;
    bool drained;
  } cases[] = {
      {"small body", 3, true},
      {"at the limit", int(Request::kMaxDrainBytes / kMiB), true},
      {"beyond the limit", over, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int delivered = 0;
    Request req = ChunkedRequest(c.chunks, kMiB, &delivered);
    EXPECT_EQ(req.DrainBody(), c.drained);
    EXPECT_TRUE(req.body_consumed());
    EXPECT_EQ(delivered == c.chunks, c.drained);  // nothing is read past the limit
  }

  // A handler that stops reading early: the rest is drained, not lost to
  // the next request, and the handler sees only what it asked for.
  int delivered = 0;
  Request req = ChunkedRequest(4, 10, &delivered);
  std::string seen;
  ASSERT_TRUE(req.StreamBody([&](std::string_view chunk) {
                   seen += chunk;
                   return false;
                 }).ok());
  EXPECT_EQ(seen.size(), 10u);
  EXPECT_EQ(delivered, 4);
  EXPECT_TRUE(req.DrainBody());
}

TEST(Body, TransportFailuresAndForms) {
  int delivered = 0;
  Request broken = ChunkedRequest(3, 4, &delivered, /*fail_after=*/1);
  std::string out;
  EXPECT_EQ(broken.ReadBody(100, &out).message(), "unexpected EOF");
  EXPECT_EQ(out, "xxxx");

  Request plain = Request::ForTest("POST", "/", "not a form");
  Status form = plain.StreamMultipart([](const MultipartPart&) { return true; },
                                      [](std::string_view) { return true; });
  EXPECT_EQ(form.code(), Code::kInvalid);
  EXPECT_EQ(form.message(), "request Content-Type isn't multipart/form-data");
  EXPECT_TRUE(plain.body_consumed());
}

// A body read ahead is all in before the read returns, and a later read sees
// exactly what it would have seen from the client: the same bytes, the same
// cut at its limit, the same transport failure.
TEST(Body, ReadAheadThenReadAsFromTheClient) {
  struct Case {
    const char* name;
    int chunks;
    int fail_after;
    uint64_t limit;
    size_t kept;
    bool cut;
    const char* error;
  } cases[] = {
      {"whole body", 3, -1, 100, 12, false, ""},
      {"at the limit", 3, -1, 12, 12, false, ""},
      {"past the limit", 3, -1, 10, 10, true, ""},
      {"failed transport", 3, 1, 100, 4, false, "unexpected EOF"},
      {"failed after the limit", 3, 2, 6, 6, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int delivered = 0;
    Request req = ChunkedRequest(c.chunks, 4, &delivered, c.fail_after);
    req.ReadAhead(c.limit);
    EXPECT_EQ(delivered, c.fail_after < 0 ? c.chunks : c.fail_after);
    EXPECT_FALSE(req.body_consumed());
    std::string out;
    bool cut = false;
    Status read = req.ReadBody(c.limit, &out, &cut);
    EXPECT_EQ(read.message(), c.error);
    EXPECT_EQ(out, std::string(c.kept, 'x'));
    EXPECT_EQ(cut, c.cut);
  }

  // Nothing is kept past the limit; what follows is drained and dropped.
  int delivered = 0;
  Request big = ChunkedRequest(8, 1 << 20, &delivered);
  big.ReadAhead(16);
  EXPECT_EQ(delivered, 8);
  std::string out;
  ASSERT_TRUE(big.StreamBody([&](std::string_view chunk) {
                   out += chunk;
                   return true;
                 }).ok());
  EXPECT_EQ(out.size(), 17u);
}

}  // namespace
}  // namespace cobbleden::http
