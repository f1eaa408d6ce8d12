// The conventions every JSON handler shares: reading a JSON body, and
// writing a JSON answer or an error body {"error": ..., "hint": ...}.
#ifndef COBBLEDEN_HTTP_API_H_
#define COBBLEDEN_HTTP_API_H_

#include <functional>
#include <string>
#include <string_view>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/status.h"
#include "http/request.h"
#include "http/response.h"

namespace cobbleden::http {

// Largest JSON request body read; a longer body is cut here, which normally
// makes decoding fail.
inline constexpr uint64_t kMaxJsonBody = 4ull << 20;

// The one mapping from error kinds to HTTP statuses.
int HttpStatusFor(Code code);

// Writes already-encoded JSON with a final line feed.
void JsonOutRaw(Response& res, int status, std::string json);

// Writes any value that has a WriteJson overload, compact.
template <typename T>
void JsonOut(Response& res, int status, const T& value) {
  JsonOutRaw(res, status, ToJson(value));
}

// {"ok": true}
void OkOut(Response& res);
// {"ok": true, "message": message}
void OkMessage(Response& res, std::string_view message);

// An error answer whose status follows the Status's code: how handlers
// answer every failure.
void Bad(Response& res, const Status& status);

// Reads the body through the 4 MiB limit and parses exactly one JSON value.
// Errors (kInvalid) carry the decoder's message: "EOF" for an empty body,
// "unexpected EOF" for a cut one.
Result<Json> DecodeJson(Request& req);

// Decodes the body as DecodeJson does and hands the value, read as a
// record of `type` (named in type errors), to `fill`. Errors are kInvalid:
// the decoder's or the first field's.
Status DecodeJsonFields(Request& req, std::string_view type,
                        const std::function<void(JsonFieldReader&)>& fill);

}  // namespace cobbleden::http

#endif  // COBBLEDEN_HTTP_API_H_
