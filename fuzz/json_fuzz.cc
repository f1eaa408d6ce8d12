// JSON as the panel reads it from requests, state files and outside
// answers: the reader and every decoder built on it. Whatever a decoder
// accepts must write back as JSON that reads again.
#include <cstdlib>

#include "automation/automation_settings.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "bridge/actions.h"
#include "bridge/pairing.h"
#include "fuzz_support.h"
#include "ops/pro_policy.h"
#include "ops/pro_record.h"

namespace cobbleden {
namespace {

template <typename T>
void WritesBack(const T& value) {
  if (!ParseJson(ToJson(value)).ok()) abort();
}

}  // namespace
}  // namespace cobbleden

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cobbleden;
  const std::string_view text = fuzz::Text(data, size);
  ParseBridgePair(text).status().IgnoreError();
  Result<Json> v = ParseJson(text);
  if (!v.ok()) return 0;
  const Json& j = *v;
  if (Result<ProPolicy> p = DecodeProPolicy(j); p.ok()) WritesBack(*p);
  ProData d;
  if (ReadProDataJson(j, &d).ok()) WritesBack(d);
  if (Result<AutomationSettings> a = DecodeAutomationSettings(j); a.ok()) {
    WritesBack(*a);
    ValidateAutomationSettings(*a).IgnoreError();
  }
  ReadBridgeActionRequest(j).status().IgnoreError();
  JsonKindName(j);
  return 0;
}
