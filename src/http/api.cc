/*
 * Turns results and errors into JSON answers and request bodies into fields: the answer writers
 * here end in JsonOutRaw, and Bad takes its status from HttpStatusFor.
 */
#include "http/api.h"

namespace cobbleden::http {

int HttpStatusFor(Code code) {
  switch (code) {
    case Code::kOk: return 200;
    case Code::kInvalid: return 400;
    case Code::kForbidden: return 403;
    case Code::kNotFound: return 404;
    case Code::kMethodNotAllowed: return 405;
    case Code::kConflict: return 409;
    case Code::kTooManyRequests: return 429;
    case Code::kInternal: return 500;
    case Code::kNotSupported: return 501;
    case Code::kUpstream: return 502;
  }
  // Reached only by a value outside the listed codes; with no default label, compilers can warn
  // when a new Code lacks a case.
  return 500;
}

void JsonOutRaw(Response& res, int status, std::string json) {
  json.push_back('\n');
  res.SetStatus(status);
  res.SetBody(std::move(json), "application/json; charset=utf-8");
}

void OkOut(Response& res) { JsonOutRaw(res, 200, "{\"ok\":true}"); }

void OkMessage(Response& res, std::string_view message) {
  JsonWriter w;
  w.BeginObject().Field("ok", true).Field("message", message).EndObject();
  JsonOutRaw(res, 200, std::move(w).str());
}

void Bad(Response& res, const Status& status) {
  JsonWriter w;
  w.BeginObject().Field("error", status.message());
  // The hint key is left out when there is no hint, so clients must treat it as optional.
  if (!status.hint().empty()) w.Field("hint", status.hint());
  w.EndObject();
  JsonOutRaw(res, HttpStatusFor(status.code()), std::move(w).str());
}

Result<Json> DecodeJson(Request& req) {
  std::string body;
  TRY(req.ReadBody(kMaxJsonBody, &body));
  return ParseJson(body);
}

Status DecodeJsonFields(Request& req, std::string_view type,
                        const std::function<void(JsonFieldReader&)>& fill) {
  // A body that cannot be read or parsed returns here, so fill runs only on a complete JSON value
  // and its targets stay untouched otherwise.
  ASSIGN_OR_RETURN(Json body, DecodeJson(req));
  JsonFieldReader r(body, type);
  fill(r);
  return r.status();
}

}  // namespace cobbleden::http
