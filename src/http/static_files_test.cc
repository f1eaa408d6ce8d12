/*
 * Checks the embedded-file answers by passing in-memory requests straight to ServeEmbeddedFiles
 * and reading the Response it fills, so no server has to run. Compressed bodies are unpacked with
 * the Brotli and zlib libraries and compared with the plain bytes from FindEmbeddedFile or the
 * embedded file table. The unpackers return a marker text for a damaged stream, so the damage
 * shows up as an ordinary mismatch in the calling test. The cases need app.js and styles.css among
 * the embedded files.
 */
#include "http/static_files.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "http/embedded_files.h"

namespace cobbleden::http {
namespace {

Response Serve(const std::string& path, const std::vector<std::pair<std::string, std::string>>& headers) {
  Request req("GET", path, "");
  for (const auto& [k, v] : headers) req.AddHeader(k, v);
  Response res;
  ServeEmbeddedFiles(req, res);
  return res;
}

// All input is offered on the first call, so the loop goes on only while the output buffer fills
// up; a decoder asking for more input means the stream was cut short. Success also needs avail_in
// to be 0, which rejects bytes after the stream's end.
std::string Unbrotli(std::string_view in) {
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::string out;
  size_t avail_in = in.size();
  const uint8_t* next_in = reinterpret_cast<const uint8_t*>(in.data());
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buf[16384];
    size_t avail_out = sizeof buf;
    uint8_t* next_out = buf;
    r = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  }
  BrotliDecoderDestroyInstance(s);
  return r == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0 ? out : "<corrupt>";
}

std::string Gunzip(std::string_view in) {
  z_stream z{};
  // Window bits 15 plus 16 make zlib expect a gzip header and trailer, so a raw deflate stream is
  // refused.
  inflateInit2(&z, 15 + 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  std::string out;
  int r = Z_OK;
  // A cut stream ends the loop too: inflate returns Z_BUF_ERROR once it can make no progress.
  while (r == Z_OK) {
    char buf[16384];
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return r == Z_STREAM_END && z.avail_in == 0 ? out : "<corrupt>";
}

// A q-value only switches a coding on or off, so "gzip;q=1.0, br;q=0.1" still gets Brotli. A named
// coding overrides the star: "*, br;q=0" leaves gzip.
TEST(StaticFiles, AnswersTheFormTheRequestAccepts) {
  struct Case {
    std::optional<std::string> accept;
    std::string coding;  // "" for the plain bytes
  } cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {"identity", ""},
      {"deflate", ""},
      {"*", "br"},
      {"*;q=0", ""},
      {"br", "br"},
      {"gzip", "gzip"},
      {"GZIP", "gzip"},
      {"x-gzip", "gzip"},
      {"gzip, deflate, br", "br"},
      {"gzip;q=1.0, br;q=0.1", "br"},
      {"br;q=0, gzip", "gzip"},
      {"br;q=0.000, gzip;q=0", ""},
      {"br; Q=0", ""},
      {"*, br;q=0", "gzip"},
      {"gzip;q=0, *", "br"},
      {"identity;q=0", ""},
      {"br;q=nonsense, gzip", "gzip"},
  };
  for (const Case& c : cases) {
    const std::string label = c.accept.value_or("(no header)");
    std::vector<std::pair<std::string, std::string>> headers;
    // Keeps a missing header apart from an empty one; both must give the plain bytes.
    if (c.accept) headers.push_back({"Accept-Encoding", *c.accept});
    Response res = Serve("/app.js", headers);
    EXPECT_EQ(res.status(), 200) << label;
    EXPECT_EQ(res.Header("Content-Encoding"), c.coding) << label;
    EXPECT_EQ(res.Header("Vary"), "Accept-Encoding") << label;
    const std::string plain(*FindEmbeddedFile("app.js"));
    const std::string body = c.coding == "br" ? Unbrotli(res.body())
                             : c.coding == "gzip" ? Gunzip(res.body())
                                                  : res.body();
    EXPECT_EQ(body, plain) << label;
  }
}

TEST(StaticFiles, EveryCompressedFormUnpacksToThePlainFile) {
  ASSERT_GT(web::kEmbeddedFileCount, 0u);
  int compressed = 0;
  for (size_t i = 0; i < web::kEmbeddedFileCount; i++) {
    const web::EmbeddedFile& f = web::kEmbeddedFiles[i];
    if (!f.brotli.empty()) {
      EXPECT_EQ(Unbrotli(f.brotli), f.data) << f.name;
      // Strictly smaller: a form that saves nothing must be left empty in the table.
      EXPECT_LT(f.brotli.size(), f.data.size()) << f.name;
      compressed++;
    }
    if (!f.gzip.empty()) {
      EXPECT_EQ(Gunzip(f.gzip), f.data) << f.name;
      EXPECT_LT(f.gzip.size(), f.data.size()) << f.name;
    }
  }
  // The page and its scripts are text and always shrink.
  for (const char* path : {"/", "/app.js", "/styles.css"}) {
    EXPECT_EQ(Serve(path, {{"Accept-Encoding", "br"}}).Header("Content-Encoding"), "br") << path;
  }
  // Without this, a table with no Brotli forms would pass the loop above unchecked.
  EXPECT_GT(compressed, 0);
}

TEST(StaticFiles, AMatchingEntityTagAnswersNotModified) {
  const std::string br_tag = Serve("/app.js", {{"Accept-Encoding", "br"}}).Header("ETag");
  const std::string plain_tag = Serve("/app.js", {}).Header("ETag");
  ASSERT_EQ(br_tag.front(), '"');
  ASSERT_NE(br_tag, plain_tag);  // one tag per form
  EXPECT_NE(Serve("/styles.css", {}).Header("ETag"), plain_tag);

  struct Case {
    std::string if_none_match;
    std::string accept;
    int status;
  } cases[] = {
      {br_tag, "br", 304},
      {"W/" + br_tag, "br", 304},
      {"\"other\", " + br_tag, "br", 304},
      {"*", "", 304},
      {plain_tag, "", 304},
      {br_tag, "", 200},  // a different form was asked for
      {plain_tag, "br", 200},
      {"\"other\"", "br", 200},
      {"", "br", 200},
  };
  for (const Case& c : cases) {
    const std::string label = c.if_none_match + " / " + c.accept;
    Response res = Serve("/app.js", {{"Accept-Encoding", c.accept}, {"If-None-Match", c.if_none_match}});
    EXPECT_EQ(res.status(), c.status) << label;
    // The tag belongs to the form chosen by Accept-Encoding, on a 304 as well as on a 200.
    EXPECT_EQ(res.Header("ETag"), c.accept == "br" ? br_tag : plain_tag) << label;
    if (c.status == 304) {
      EXPECT_EQ(res.body(), "") << label;
    }
  }
}

}  // namespace
}  // namespace cobbleden::http
