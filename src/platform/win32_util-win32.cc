/*
 * Shared Windows helpers for text conversion, paths, error values, Winsock start-up, random names
 * and argument quoting. Wide and Narrow carry the UTF-8 to UTF-16 boundary for the others:
 * WidePath builds on Wide, and Win32Error gets its message from ErrorText, which uses Narrow.
 * RandomName draws its bytes from RandomBytes. The only state kept between calls is the Winsock
 * result and the fallback counter for names.
 */
#include "platform/win32_util.h"

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <mutex>

namespace cobbleden::platform::win32 {

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call only measures, the second fills a string of exactly that size. The length is
  // passed explicitly, so the input needs no terminator and none is counted.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring WidePath(std::string_view utf8_path) {
  std::wstring w = Wide(utf8_path);
  for (wchar_t& c : w) {
    if (c == L'/') c = L'\\';
  }
  // Paths near the old limit get the long form; only absolute drive paths
  // and UNC paths can take it, and they must be clean (no "." or "..").
  if (w.size() >= 240 && w.rfind(L"\\\\?\\", 0) != 0) {
    if (w.size() > 2 && w[1] == L':' && w[2] == L'\\') {
      w.insert(0, L"\\\\?\\");
    } else if (w.rfind(L"\\\\", 0) == 0) {
      // The two leading backslashes are replaced, not kept: \\host\share\x becomes
      // \\?\UNC\host\share\x. A long relative path matches neither branch and stays as it is.
      w.replace(0, 2, L"\\\\?\\UNC\\");
    }
  }
  return w;
}

std::string ErrorText(unsigned long code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buf),
      0, nullptr);
  std::string text;
  if (n > 0 && buf) text = Narrow(std::wstring_view(buf, n));
  // The system allocated this buffer, so it has to be released with LocalFree.
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) return "windows error " + std::to_string(code);
  // A capital followed by another capital is taken for an abbreviation and kept: "Access is
  // denied" becomes "access is denied", but a text starting with "DNS" stays unchanged.
  if (text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = char(text[0] - 'A' + 'a');
  }
  return text;
}

Status Win32Error(std::string_view op, std::string_view path, unsigned long code, Code fallback) {
  std::string msg(op);
  if (!path.empty()) msg += " " + std::string(path);
  msg += ": " + ErrorText(code);
  const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                       code == ERROR_INVALID_DRIVE || code == ERROR_BAD_NETPATH;
  return Status::Error(missing ? Code::kNotFound : fallback, msg);
}

bool IsSharingViolation(unsigned long code) {
  // Windows also reports ERROR_ACCESS_DENIED for some operations on a file in use, such as
  // deleting a running program, so it counts here.
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
         code == ERROR_ACCESS_DENIED || code == ERROR_USER_MAPPED_FILE;
}

bool EnsureWinsock() {
  static std::once_flag once;
  static bool ok = false;
  // Concurrent first callers wait until the start-up has finished. Its result is kept, so a
  // failure is not tried again.
  std::call_once(once, [] {
    WSADATA data;
    ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return ok;
}

bool RandomBytes(void* buf, size_t len) {
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(buf), ULONG(len),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::string RandomName(size_t n) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string raw(n, '\0');
  if (!RandomBytes(raw.data(), raw.size())) {
    // The system source does not fail in practice; the counter keeps names
    // unique within the process should it ever.
    static unsigned long long counter = GetTickCount64();
    for (char& c : raw) c = char(++counter * 2654435761u >> 7);
  }
  std::string out;
  // The cast keeps the index from going negative where char is signed. Byte 200 gives 200 % 36 =
  // 20, the letter u.
  for (char c : raw) out += kChars[static_cast<unsigned char>(c) % 36];
  return out;
}

std::wstring QuoteArgument(std::wstring_view arg) {
  // An empty argument must still be quoted, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(arg);
  }
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      backslashes++;
      continue;
    }
    if (c == L'"') {
      // Backslashes before a quote are doubled, and the quote escaped.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  // Backslashes before the closing quote are doubled.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

}  // namespace cobbleden::platform::win32
