// Modrinth's answers: a search page, and version lists with the choice of
// the release and the file to install.
#include "fuzz_support.h"
#include "plugins/catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cobbleden;
  Result<Json> v = ParseJson(fuzz::Text(data, size));
  if (!v.ok()) return 0;
  if (Result<CatalogPage> page = ReadCatalogPage(*v); page.ok()) {
    for (const PluginCatalogItem& item : page->items) ToJson(item);
  }
  std::vector<ModrinthVersion> versions;
  for (const Json& item : v->is_array() ? *v : Json::array({*v})) {
    if (Result<ModrinthVersion> one = ReadModrinthVersion(item); one.ok()) versions.push_back(*std::move(one));
  }
  if (Result<ModrinthVersion> chosen = ChooseStablePaperVersion(versions); chosen.ok()) {
    ChoosePluginFile(*chosen).status().IgnoreError();
  }
  return 0;
}
