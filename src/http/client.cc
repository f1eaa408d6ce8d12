/*
 * Makes outbound requests through libcurl, whose functions come from the table LoadCurl returns.
 * FetchStream runs one transfer per hop on a fresh handle: the header callback decides whether the
 * hop is a redirect to follow, and the write callback then drops the body or passes status, length
 * and chunks to the caller. Between hops allow_redirect judges the next address, and one deadline
 * covers them all. Fetch collects the chunks of FetchStream up to a cap, and ParseUrl also helps
 * choose between proxy and direct connection.
 */
#include "http/client.h"

#include "base/strings.h"
#include "http/curl_loader.h"
#include "http/proxy_policy.h"

namespace cobbleden::http {

namespace {

using Clock = std::chrono::steady_clock;

// State of one hop, shared by both libcurl callbacks through their user pointer. Its pointers are
// borrowed and must stay valid until easy_perform returns.
struct Transfer {
  const CurlApi* api = nullptr;
  CURL* curl = nullptr;
  const std::function<bool(int)>* on_status = nullptr;
  const std::function<bool(std::string_view)>* on_chunk = nullptr;
  const std::function<void(int64_t)>* on_length = nullptr;
  bool may_follow = false;      // redirects are offered to allow_redirect
  bool follow_pending = false;  // this hop is a redirect we will follow
  bool status_reported = false;
  bool stopped_by_caller = false;
};

// Reports the status with the first body bytes, then hands over each chunk. Returning a count
// other than n makes libcurl abort with a write error, so stopped_by_caller is set to tell a
// caller's stop from a real failure.
size_t WriteCallback(char* data, size_t size, size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * nmemb;
  if (t->follow_pending) return n;  // the body of a redirect is dropped
  if (!t->status_reported) {
    long code = 0;
    t->api->easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    t->status_reported = true;
    if (!(*t->on_status)(int(code))) {
      t->stopped_by_caller = true;
      return 0;
    }
    if (t->on_length && *t->on_length) {
      curl_off_t length = -1;
      if (t->api->easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
      (*t->on_length)(int64_t(length));
    }
  }
  if (!(*t->on_chunk)(std::string_view(data, n))) {
    t->stopped_by_caller = true;
    return 0;
  }
  return n;
}

// Notes each new status line; at the end of the headers, recognises a
// redirect that will be followed so that its body is dropped.
size_t HeaderCallback(char* data, size_t size, size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * nmemb);
  // One transfer can deliver several header blocks, such as an interim 100 before the final
  // answer, so each status line starts the reporting afresh.
  if (StartsWith(line, "HTTP/")) t->status_reported = false;
  if (t->may_follow && (line == "\r\n" || line == "\n")) {
    long code = 0;
    t->api->easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    char* location = nullptr;
    t->api->easy_getinfo(t->curl, CURLINFO_REDIRECT_URL, &location);
    // Needs a target as well as a 3xx code: a 304 without Location goes to the caller as an
    // ordinary answer.
    t->follow_pending = code >= 300 && code < 400 && location && *location;
  }
  return size * nmemb;
}

std::string TransportError(const CurlApi& api, const std::string& method, const std::string& url,
                           CURLcode code, const char* errbuf) {
  // The error buffer is more specific but may be empty, and then the general text for the code
  // stands in.
  std::string detail = errbuf && *errbuf ? errbuf : api.easy_strerror(code);
  if (code == CURLE_OPERATION_TIMEDOUT) detail = "timeout: " + detail;
  return method + " " + url + ": " + detail;
}

// Whether a hop's target is on this machine or the local network. A URL
// that cannot be parsed fails in the transfer itself.
bool HopIsLocal(const std::string& url) {
  Result<UrlParts> parts = ParseUrl(url);
  return parts.ok() && IsLocalNetworkHost(parts->host);
}

}  // namespace

Result<int> FetchStream(const ClientRequest& request, const std::function<bool(int)>& on_status,
                        const std::function<bool(std::string_view)>& on_chunk) {
  std::string load_error;
  const CurlApi* api = LoadCurl(&load_error);
  if (!api) return InternalError(load_error);
  if (request.method != "GET" && request.method != "POST") {
    return InternalError("unsupported HTTP method " + request.method);
  }
  // Fixed once, before the loop: with a 20000 ms timeout, a first hop that takes 15000 ms leaves
  // 5000 ms for all the others.
  const Clock::time_point deadline = Clock::now() + request.timeout;
  std::string url = request.url;
  for (int hop = 0;; hop++) {
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // libcurl takes a timeout of 0 as no limit, so a remainder that truncates to 0 ms must end
    // here.
    if (remaining.count() <= 0) {
      return UpstreamError(request.method + " " + url + ": timeout: the request took too long");
    }
    CURL* curl = api->easy_init();
    if (!curl) return InternalError("could not create an HTTP client");
    Transfer t;
    t.api = api;
    t.curl = curl;
    // With max_redirects at 10, hops 0 to 9 may follow; a redirect answered to hop 10 is returned
    // as it is.
    const bool may_follow = static_cast<bool>(request.allow_redirect) && hop < request.max_redirects;
    t.may_follow = may_follow;
    t.on_status = &on_status;
    t.on_chunk = &on_chunk;
    t.on_length = &request.on_length;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    for (const auto& [k, v] : request.headers) {
      headers = api->slist_append(headers, (k + ": " + v).c_str());
    }
    api->easy_setopt(curl, CURLOPT_URL, url.c_str());
    api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    api->easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(remaining.count()));
    api->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    api->easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteCallback);
    api->easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    api->easy_setopt(curl, CURLOPT_HEADERFUNCTION, HeaderCallback);
    api->easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    api->easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // gzip/deflate, decoded
    if (!request.ca_file.empty()) api->easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
    if (request.method == "POST") {
      api->easy_setopt(curl, CURLOPT_POST, 1L);
      api->easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(request.body.size()));
      // libcurl does not copy this buffer, so request.body must stay unchanged until the transfer
      // ends.
      api->easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
    }
    // Decided again for each hop, so a redirect from a public host to a local one leaves the proxy
    // out from there on.
    if (request.direct || HopIsLocal(url)) {
      // An empty proxy and a wildcard no-proxy list override the environment.
      api->easy_setopt(curl, CURLOPT_PROXY, "");
      api->easy_setopt(curl, CURLOPT_NOPROXY, "*");
    }

    CURLcode rc = api->easy_perform(curl);
    long code = 0;
    api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    char* location = nullptr;
    api->easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    // The address belongs to the handle and must be copied before easy_cleanup frees it.
    std::string next = location ? location : "";
    std::string error = rc == CURLE_OK ? "" : TransportError(*api, request.method, url, rc, errbuf);
    bool stopped = t.stopped_by_caller;
    bool reported = t.status_reported;
    api->slist_free_all(headers);
    api->easy_cleanup(curl);

    // Comes before the check of rc, because a stop asked for by the caller shows up there as a
    // write error although it counts as success.
    if (stopped) return int(code);
    if (rc != CURLE_OK) return UpstreamError(error);
    if (may_follow && code >= 300 && code < 400 && !next.empty()) {
      // The handle and header list are already released, so a refusal can return from here without
      // leaking them.
      TRY(request.allow_redirect(next));
      url = next;
      continue;
    }
    // With no body bytes WriteCallback never ran, so the caller learns the status here; nothing is
    // left to stop, and both outcomes return the same code.
    if (!reported && !on_status(int(code))) return int(code);  // empty body
    return int(code);
  }
}

Result<ClientResponse> Fetch(const ClientRequest& request) {
  ClientResponse out;
  Result<int> status = FetchStream(
      request, [&](int) { return true; },
      [&](std::string_view chunk) {
        // The body never grows past max_body, so this cannot wrap. With a cap of 10 and 8 bytes
        // held, a chunk of 5 adds 2 and sets truncated; a body of exactly 10 is not marked.
        uint64_t room = request.max_body - out.body.size();
        if (chunk.size() > room) {
          out.body.append(chunk.substr(0, size_t(room)));
          out.truncated = true;
          return false;
        }
        out.body.append(chunk);
        return true;
      });
  if (!status.ok()) return status.status();
  out.status = *status;
  out.url = request.url;
  return out;
}

// Works byte by byte: a slash (0x2F) becomes %2F, and a space becomes + in a query component but
// %20 in a path segment. Unsigned bytes keep c >> 4 within the 16 hex digits.
std::string UrlEscape(std::string_view s, bool query_component) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.' || c == '~';
    if (keep) {
      out.push_back(char(c));
    } else if (query_component && c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

Result<UrlParts> ParseUrl(const std::string& url) {
  std::string load_error;
  const CurlApi* api = LoadCurl(&load_error);
  if (!api) return InternalError(load_error);
  CURLU* h = api->url();
  if (!h) return InternalError("could not parse URL");
  UrlParts parts;
  // The flag lets schemes libcurl does not support parse too, so callers must check parts.scheme
  // themselves; a URL without a scheme fails.
  CURLUcode rc = api->url_set(h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    api->url_cleanup(h);
    return InvalidError("parse \"" + url + "\": invalid URL");
  }
  char* v = nullptr;
  // A part the URL lacks makes url_get fail and keeps its default, such as port 0. Strings it does
  // return are ours to release with api->free.
  if (api->url_get(h, CURLUPART_SCHEME, &v, 0) == CURLUE_OK) {
    parts.scheme = ToLower(v);
    api->free(v);
  }
  if (api->url_get(h, CURLUPART_HOST, &v, 0) == CURLUE_OK) {
    std::string host = ToLower(v);
    api->free(v);
    // An IPv6 host comes with brackets: [::1] is stored as ::1.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);
    }
    parts.host = host;
  }
  if (api->url_get(h, CURLUPART_PORT, &v, 0) == CURLUE_OK) {
    parts.port = atoi(v);
    api->free(v);
  }
  api->url_cleanup(h);
  return parts;
}

}  // namespace cobbleden::http
