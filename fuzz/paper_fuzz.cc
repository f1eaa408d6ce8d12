// PaperMC's answers: the project (its versions) and a version's builds,
// and the version comparisons made on what they hold.
#include "fuzz_support.h"
#include "setup/paper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cobbleden;
  std::string_view body;
  const std::string_view version = fuzz::Split(fuzz::Text(data, size), &body);
  IsStableMinecraftVersion(version);
  VersionTokens(version);
  NewerVersion(version, "1.21.4");
  Result<Json> v = ParseJson(body);
  if (!v.ok()) return 0;
  if (Result<std::vector<std::string>> versions = StableVersionsFromProject(*v); versions.ok()) {
    for (const std::string& s : *versions) NewerVersion(s, version);
  }
  NewestStableBuild(*v, std::string(version)).status().IgnoreError();
  return 0;
}
