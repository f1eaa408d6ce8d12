/*
 * Holds the parsed parts of a request and controls the single pass over its body. The body comes
 * from a source function that pushes chunks into a callback, and body_consumed_ is set before a
 * read starts, so a second read is refused even if the first one failed. ReadBody is built on
 * StreamBody, while ReadAhead replaces the source with one that replays memory and leaves the flag
 * unset for the later read.
 */
#include "http/request.h"

#include <memory>

#include "base/strings.h"

namespace cobbleden::http {

Request::Request(std::string method, std::string path, std::string raw_query)
    : method_(std::move(method)), path_(std::move(path)), raw_query_(std::move(raw_query)) {
  // Parses the member, since the parameter has already been moved from.
  for (auto& [k, v] : ParseQuery(raw_query_)) AddQuery(k, v);
}

Request Request::ForTest(std::string method, std::string target, std::string body,
                         std::vector<std::pair<std::string, std::string>> headers) {
  std::string path = target, query;
  size_t q = target.find('?');
  if (q != std::string::npos) {
    path = target.substr(0, q);
    query = target.substr(q + 1);
  }
  Request r(std::move(method), std::move(path), std::move(query));
  for (auto& [k, v] : headers) r.AddHeader(k, v);
  auto shared = std::make_shared<std::string>(std::move(body));
  // The body sits behind a shared_ptr, so copies of the std::function share one string. An empty
  // body succeeds without calling fn.
  r.SetBodySource([shared](const ChunkFn& fn) { return shared->empty() || fn(*shared); });
  return r;
}

void Request::AddHeader(std::string name, std::string value) {
  headers_.emplace_back(std::move(name), std::move(value));
}

std::string Request::Header(std::string_view name) const {
  for (const auto& [k, v] : headers_) {
    if (EqualsIgnoreCase(k, name)) return v;
  }
  return "";
}

bool Request::HasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers_) {
    if (EqualsIgnoreCase(k, name)) return true;
  }
  return false;
}

void Request::AddQuery(std::string key, std::string value) {
  query_.emplace_back(std::move(key), std::move(value));
}

std::string Request::Query(std::string_view key) const {
  for (const auto& [k, v] : query_) {
    if (k == key) return v;
  }
  return "";
}

void Request::SetBodySource(BodySource source, MultipartSource multipart) {
  body_source_ = std::move(source);
  multipart_source_ = std::move(multipart);
}

Status Request::StreamBody(const ChunkFn& sink) {
  if (body_consumed_) return InternalError("request body was already read");
  body_consumed_ = true;
  if (!body_source_) return Status::Ok();
  bool sink_open = true;
  uint64_t drained = 0;
  bool ok = body_source_([&](std::string_view chunk) {
    if (sink_open) {
      sink_open = sink(chunk);
      // Returning true after the sink has stopped keeps the source going, so the rest is drained.
      // The chunk the sink refused does not count towards the drain limit.
      return true;
    }
    drained += chunk.size();
    return drained <= kMaxDrainBytes;
  });
  // A failure while the sink was still open means the body was cut short. Once the sink has
  // stopped, a failed drain is not reported here.
  if (!ok && sink_open) return InvalidError("unexpected EOF");
  return Status::Ok();
}

Status Request::ReadBody(uint64_t limit, std::string* out, bool* cut) {
  out->clear();
  bool over = false;
  Status s = StreamBody([&](std::string_view chunk) {
    // Never underflows, because *out holds at most `limit` bytes. With limit 5, "hello" fits
    // exactly and is not cut; "hello world" keeps "hello" and sets `over`.
    uint64_t room = limit - out->size();
    if (chunk.size() > room) {
      out->append(chunk.substr(0, size_t(room)));
      over = true;
      return false;
    }
    out->append(chunk);
    return true;
  });
  if (cut) *cut = over;
  return s;
}

Status Request::StreamMultipart(const PartFn& on_part, const ChunkFn& on_data) {
  if (body_consumed_) return InternalError("request body was already read");
  body_consumed_ = true;
  if (!multipart_source_) return InvalidError("request Content-Type isn't multipart/form-data");
  if (!multipart_source_(on_part, on_data)) {
    return InvalidError("multipart: the form could not be read");
  }
  return Status::Ok();
}

void Request::ReadAhead(uint64_t limit) {
  if (body_consumed_ || !body_source_) return;
  auto kept = std::make_shared<std::string>();
  // The extra byte is what reveals a longer body. With limit 10 and three chunks of 4, 11 bytes
  // are kept and 1 is dropped; a later ReadBody(10) gets a chunk of 11 and reports the cut.
  const uint64_t keep = limit + 1;
  uint64_t dropped = 0;
  const bool complete = body_source_([&](std::string_view chunk) {
    const uint64_t room = keep - kept->size();
    if (chunk.size() <= room) {
      kept->append(chunk);
      return true;
    }
    kept->append(chunk.substr(0, size_t(room)));
    dropped += chunk.size() - room;
    return dropped <= kMaxDrainBytes;
  });
  // The kept bytes are delivered before `complete` is looked at, so a reader gets what arrived and
  // then meets the failure.
  body_source_ = [kept, complete](const ChunkFn& fn) { return (kept->empty() || fn(*kept)) && complete; };
  multipart_source_ = nullptr;
}

bool Request::DrainBody() {
  if (body_consumed_) return true;
  body_consumed_ = true;
  if (!body_source_) return true;
  uint64_t drained = 0;
  return body_source_([&](std::string_view chunk) {
    drained += chunk.size();
    // Exactly kMaxDrainBytes still passes; one byte more makes the source stop and return false.
    return drained <= kMaxDrainBytes;
  });
}

std::string QueryUnescape(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      // "%21" gives 2 * 16 + 1 = 33, which is "!". An invalid or truncated escape such as "%zz" or
      // "%4" is copied as it stands.
      out.push_back(char(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view raw) {
  std::vector<std::pair<std::string, std::string>> out;
  // Splitting comes before decoding, so an escaped separator stays part of its text: "k%3Dx=v%3D"
  // gives the key "k=x" and the value "v=". Only the first "=" divides a piece, so "eq=a=b" has
  // the value "a=b".
  for (const std::string& piece : Split(raw, "&")) {
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    if (eq == std::string::npos) {
      out.emplace_back(QueryUnescape(piece), "");
    } else {
      out.emplace_back(QueryUnescape(piece.substr(0, eq)), QueryUnescape(piece.substr(eq + 1)));
    }
  }
  return out;
}

}  // namespace cobbleden::http
