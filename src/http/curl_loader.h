// libcurl, loaded on first use. The library and the thirty-odd libraries it
// depends on are only needed when the panel talks to the outside world, so
// the executable does not link them: starting the panel stays quick, and
// the first outbound request pays for the loading once.
#ifndef COBBLEDEN_HTTP_CURL_LOADER_H_
#define COBBLEDEN_HTTP_CURL_LOADER_H_

#include <curl/curl.h>

#include <string>

namespace cobbleden::http {

// The libcurl functions the panel uses.
struct CurlApi {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_free) free;
};

// The loaded and globally initialised library, or nullptr when it cannot be
// loaded; *error then says why.
const CurlApi* LoadCurl(std::string* error);

}  // namespace cobbleden::http

#endif  // COBBLEDEN_HTTP_CURL_LOADER_H_
