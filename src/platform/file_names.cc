#include "platform/file_names.h"

#include <array>
#include <string>

namespace cobbleden::platform {

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return out;
}

bool IsDeviceName(std::string_view element) {
  // The device is what comes before the first dot, trailing blanks aside:
  // "nul.txt" and "CON .log" are devices too.
  std::string stem = Upper(element.substr(0, element.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kPlain) {
    if (stem == device) return true;
  }
  if (stem.rfind("COM", 0) != 0 && stem.rfind("LPT", 0) != 0) return false;
  const std::string_view number = std::string_view(stem).substr(3);
  // COM0-9 and LPT0-9, and the superscript digits ¹ ² ³ that Windows also
  // takes for 1, 2 and 3.
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  return number == "\xc2\xb9" || number == "\xc2\xb2" || number == "\xc2\xb3";
}

}  // namespace

bool IsPortableName(std::string_view element) {
  if (element.empty() || element.back() == '.' || element.back() == ' ') return false;
  for (const char c : element) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || std::string_view("<>:\"|?*/\\").find(c) != std::string_view::npos) return false;
  }
  return !IsDeviceName(element);
}

}  // namespace cobbleden::platform
