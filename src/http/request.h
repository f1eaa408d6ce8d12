// An HTTP request as handlers see it. The body is read at most once, in one
// pass, through ReadBody, StreamBody or StreamMultipart; whatever a handler
// leaves unread is drained by the server afterwards, so the rest of a body
// can never be taken for another request.
#ifndef COBBLEDEN_HTTP_REQUEST_H_
#define COBBLEDEN_HTTP_REQUEST_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace cobbleden::http {

struct MultipartPart {
  std::string name;          // form field name
  std::string filename;      // as the browser sent it (may hold any path)
  std::string content_type;
};

class Request {
 public:
  // Receives one chunk of body; returning false stops delivery.
  using ChunkFn = std::function<bool(std::string_view)>;
  // Reads the whole body once, handing each chunk to the function; gives
  // false on a transport failure or when the function stopped it.
  using BodySource = std::function<bool(const ChunkFn&)>;
  using PartFn = std::function<bool(const MultipartPart&)>;
  using MultipartSource = std::function<bool(const PartFn&, const ChunkFn&)>;

  // Bodies beyond what a handler keeps are drained up to this many bytes;
  // past it the connection is dropped instead.
  static constexpr uint64_t kMaxDrainBytes = 64ull << 20;

  Request(std::string method, std::string path, std::string raw_query);

  // A request with an in-memory body (tests, tools).
  static Request ForTest(std::string method, std::string target, std::string body = {},
                         std::vector<std::pair<std::string, std::string>> headers = {});

  const std::string& method() const { return method_; }
  const std::string& path() const { return path_; }
  const std::string& raw_query() const { return raw_query_; }

  void AddHeader(std::string name, std::string value);
  // First value of a header (names compare ignoring case), or "".
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;

  void AddQuery(std::string key, std::string value);
  // First value of a query key, or "".
  std::string Query(std::string_view key) const;

  void SetBodySource(BodySource source, MultipartSource multipart = nullptr);
  bool body_consumed() const { return body_consumed_; }

  // Reads the body, keeping at most `limit` bytes in *out; *cut (optional)
  // tells whether more arrived. Errors only on transport failure.
  Status ReadBody(uint64_t limit, std::string* out, bool* cut = nullptr);
  // Streams every chunk to sink; once sink returns false the rest is
  // drained and dropped.
  Status StreamBody(const ChunkFn& sink);
  // Streams a multipart/form-data body part by part. on_part is called at the
  // start of each part, then on_data with its bytes; either returning false
  // stops the read (the rest of the body is dropped with the connection).
  Status StreamMultipart(const PartFn& on_part, const ChunkFn& on_data);
  // Reads the whole body now and keeps it, so that a later ReadBody or
  // StreamBody is served from memory without waiting on the client: for work
  // that must not begin (or take a lock) before the body is in. At most
  // `limit` + 1 bytes are kept, so that a later read through `limit` still
  // sees a longer body cut; the rest is read and dropped up to
  // kMaxDrainBytes. A transport failure is kept too and met by the later
  // read. The body can no longer be read as a form afterwards.
  void ReadAhead(uint64_t limit);
  // Drains an unread body (the server calls this after the handler); false
  // when the body failed or ran past kMaxDrainBytes, and the connection
  // must be dropped.
  bool DrainBody();

 private:
  std::string method_;
  std::string path_;
  std::string raw_query_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::vector<std::pair<std::string, std::string>> query_;
  BodySource body_source_;
  MultipartSource multipart_source_;
  bool body_consumed_ = false;
};

// Percent-decodes a query component ("+" is a blank).
std::string QueryUnescape(std::string_view s);
// Splits a raw query string into key/value pairs, in order.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view raw);

}  // namespace cobbleden::http

#endif  // COBBLEDEN_HTTP_REQUEST_H_
