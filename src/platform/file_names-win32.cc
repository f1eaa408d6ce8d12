#include "platform/file_names.h"

#include <string>

namespace cobbleden::platform {

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return out;
}

bool IsDeviceName(std::string_view element) {
  // The device is what comes before the first dot, trailing spaces aside:
  // "nul.txt" and "CON .log" are devices too.
  std::string stem = Upper(element.substr(0, element.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
      stem == "CONOUT$") {
    return true;
  }
  if (stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0)) {
    const unsigned char d = static_cast<unsigned char>(stem[3]);
    // COM0-9, LPT0-9, and the superscript digits ¹ ² ³ Windows also takes.
    return d >= '0' && d <= '9';
  }
  if (stem.size() == 5 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0)) {
    return stem.substr(3) == "\xc2\xb9" || stem.substr(3) == "\xc2\xb2" || stem.substr(3) == "\xc2\xb3";
  }
  return false;
}

}  // namespace

bool HostAllowsName(std::string_view element) {
  if (element.empty()) return false;
  if (element == "." || element == "..") return true;
  if (element.back() == '.' || element.back() == ' ') return false;
  for (char c : element) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*' ||
        c == '/' || c == '\\') {
      return false;
    }
  }
  return !IsDeviceName(element);
}

}  // namespace cobbleden::platform
