// Character encodings met in files and console output written by other
// programs: checking UTF-8, and reading the two single-byte encodings that
// Java and Windows fall back to.
#ifndef COBBLEDEN_BASE_TEXT_ENCODING_H_
#define COBBLEDEN_BASE_TEXT_ENCODING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cobbleden {

// Length of the valid UTF-8 sequence that starts at s[i] (1 for ASCII), or
// 0 when the byte does not start one (overlong forms, surrogates and code
// points past U+10FFFF count as invalid). `i` must be inside `s`.
size_t Utf8SequenceLength(std::string_view s, size_t i);
bool IsValidUtf8(std::string_view s);

// The code point of the valid sequence of `len` bytes at s[i].
uint32_t DecodeUtf8At(std::string_view s, size_t i, size_t len);
// Appends a code point in UTF-8; surrogates and values past U+10FFFF
// become U+FFFD.
void AppendUtf8(std::string& out, uint32_t code_point);

// Each byte as the ISO-8859-1 character of that number.
std::string Latin1ToUtf8(std::string_view bytes);
// Each byte as the Windows-1252 character (the ANSI code page of western
// Windows); the five bytes that code page leaves undefined stand for the
// control characters of the same number, as Windows reads them.
std::string Windows1252ToUtf8(std::string_view bytes);

// The text itself when it is valid UTF-8, else its bytes read as
// Windows-1252: output of a program that did not write UTF-8 stays readable
// instead of becoming a row of replacement marks.
std::string Utf8OrWindows1252(std::string_view bytes);

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_TEXT_ENCODING_H_
