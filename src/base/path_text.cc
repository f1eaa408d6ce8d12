/*
 * Scans names for control bytes and reports a hit as kInvalid.
 */
#include "base/path_text.h"

namespace cobbleden {

bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, 0xc3 would be negative and count as below 0x20.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

Status CheckNameText(std::string_view text) {
  if (HasControlCharacter(text)) return InvalidError("names cannot contain control characters");
  return Status::Ok();
}

}  // namespace cobbleden
