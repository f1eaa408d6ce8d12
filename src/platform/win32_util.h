// Helpers shared by the Windows files of the platform layer (only they
// include this header): UTF-8 inside the panel, UTF-16 at every Windows
// call, Windows error codes as the panel's error values, Winsock start-up.
#ifndef COBBLEDEN_PLATFORM_WIN32_UTIL_H_
#define COBBLEDEN_PLATFORM_WIN32_UTIL_H_

#ifndef _WIN32
#error "win32_util.h is for the Windows files of the platform layer"
#endif

#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"

namespace cobbleden::platform::win32 {

// UTF-8 to UTF-16 and back. Invalid sequences become U+FFFD.
std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// A path for the wide file calls: forward slashes become backslashes, and
// an absolute path that is long gets the "\\?\" prefix so that it is not
// cut at MAX_PATH.
std::wstring WidePath(std::string_view utf8_path);

// The system's message for an error code, lower-cased first letter, without
// the final full stop and line break.
std::string ErrorText(unsigned long code);
// "op path: message" with the kind of error the code stands for
// (kNotFound for missing files and folders, otherwise `fallback`).
Status Win32Error(std::string_view op, std::string_view path, unsigned long code,
                  Code fallback = Code::kInternal);
// True for the codes of a file that another program holds open.
bool IsSharingViolation(unsigned long code);

// Starts Winsock once for the process (later calls do nothing). False when
// it could not be started.
bool EnsureWinsock();

// Fills buf with bytes from the system's cryptographic random source.
bool RandomBytes(void* buf, size_t len);
// n random characters from [a-z0-9], for unique names.
std::string RandomName(size_t n);

// Quotes one argument so that the usual command-line parser of Windows
// programs (CommandLineToArgvW, the C runtime's) gives it back unchanged.
std::wstring QuoteArgument(std::wstring_view arg);

}  // namespace cobbleden::platform::win32

#endif  // COBBLEDEN_PLATFORM_WIN32_UTIL_H_
