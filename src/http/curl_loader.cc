/*
 * Fills a table of libcurl function pointers once per process and hands out a pointer to it. One
 * of two Load variants is compiled in: one takes the addresses of linked functions, the other
 * opens the shared library and looks each name up. Both run the global initialisation before
 * reporting success, so callers can use the easy functions straight away.
 */
#include "http/curl_loader.h"

#ifndef CURL_STATICLIB
#include <dlfcn.h>
#endif

#include <mutex>

namespace cobbleden::http {

namespace {

struct Loaded {
  CurlApi api{};
  bool ok = false;
  std::string error;
};

#ifdef CURL_STATICLIB
// A build that links libcurl in (the Windows one, with the system's TLS)
// uses the library's own functions.
Loaded Load() {
  Loaded l;
  // The initialiser is positional, so its order must match the field order of CurlApi.
  l.api = CurlApi{&curl_global_init, &curl_easy_init,      &curl_easy_setopt,   &curl_easy_perform,
                  &curl_easy_getinfo, &curl_easy_cleanup,  &curl_easy_strerror, &curl_slist_append,
                  &curl_slist_free_all, &curl_url,         &curl_url_set,       &curl_url_get,
                  &curl_url_cleanup,  &curl_free};
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    l.error = "the HTTP client library could not be initialised";
    return l;
  }
  l.ok = true;
  return l;
}
#else
template <typename Fn>
bool Resolve(void* lib, const char* name, Fn* out, std::string* error) {
  *out = reinterpret_cast<Fn>(dlsym(lib, name));
  if (!*out) *error = std::string("libcurl lacks ") + name;
  return *out != nullptr;
}

Loaded Load() {
  Loaded l;
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    l.error = std::string("the HTTP client library could not be loaded: ") + (why ? why : "unknown error");
    return l;
  }
  CurlApi& a = l.api;
  // The && chain stops at the first missing symbol, so the error names that one and the fields
  // after it stay null from `api{}`.
  bool ok = Resolve(lib, "curl_global_init", &a.global_init, &l.error) &&
            Resolve(lib, "curl_easy_init", &a.easy_init, &l.error) &&
            Resolve(lib, "curl_easy_setopt", &a.easy_setopt, &l.error) &&
            Resolve(lib, "curl_easy_perform", &a.easy_perform, &l.error) &&
            Resolve(lib, "curl_easy_getinfo", &a.easy_getinfo, &l.error) &&
            Resolve(lib, "curl_easy_cleanup", &a.easy_cleanup, &l.error) &&
            Resolve(lib, "curl_easy_strerror", &a.easy_strerror, &l.error) &&
            Resolve(lib, "curl_slist_append", &a.slist_append, &l.error) &&
            Resolve(lib, "curl_slist_free_all", &a.slist_free_all, &l.error) &&
            Resolve(lib, "curl_url", &a.url, &l.error) &&
            Resolve(lib, "curl_url_set", &a.url_set, &l.error) &&
            Resolve(lib, "curl_url_get", &a.url_get, &l.error) &&
            Resolve(lib, "curl_url_cleanup", &a.url_cleanup, &l.error) &&
            Resolve(lib, "curl_free", &a.free, &l.error);
  if (!ok) return l;  // the handle stays open: nothing else may load it twice
  if (a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    l.error = "the HTTP client library could not be initialised";
    return l;
  }
  l.ok = true;
  return l;
}
#endif

}  // namespace

const CurlApi* LoadCurl(std::string* error) {
  // A failure is kept as well: later calls return the same error without trying to load again. The
  // table has static storage, so the returned pointer stays valid for callers to keep until static
  // destruction at exit.
  static const Loaded loaded = Load();  // thread-safe, once
  if (!loaded.ok) {
    if (error) *error = loaded.error;
    return nullptr;
  }
  return &loaded.api;
}

}  // namespace cobbleden::http
