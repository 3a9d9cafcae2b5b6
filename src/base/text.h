#ifndef REGSECRET_BASE_TEXT_H_
#define REGSECRET_BASE_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

namespace regsecret::text {

// Decodes one UTF-8 code point at `pos`, advancing `pos`. An invalid byte
// decodes as U+FFFD and advances by one.
char32_t DecodeRune(std::string_view s, size_t& pos);
// Appends the UTF-8 form of a code point.
void AppendRune(std::string& out, char32_t rune);
// Number of code points (invalid bytes count one each).
size_t RuneCount(std::string_view s);
// How many leading bytes of `s` are whole characters when more bytes may
// follow: a character whose last bytes are still missing at the end is left
// out. Anything that cannot start a longer character counts as whole, so
// invalid bytes are passed on rather than held back.
size_t CompleteUtf8Prefix(std::string_view s);
bool IsUnicodeSpace(char32_t rune);
// The text without trailing white space (every Unicode white-space character).
std::string TrimRightSpace(std::string_view s);
// The text without leading and trailing white space.
std::string TrimSpace(std::string_view s);
// Splits at runs of white space; no empty words.
std::vector<std::string> Fields(std::string_view s);
std::string ToLowerAscii(std::string_view s);
// The text without leading and trailing ASCII white space (" \t\n\v\f\r"):
// for protocol fields such as HTTP header values.
std::string TrimAsciiSpace(std::string_view s);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
bool HasPrefix(std::string_view s, std::string_view prefix);
// The text with an upper-case ASCII first letter made lower case: system
// messages ("No such file or directory") in the form our messages use.
std::string LowerFirstAscii(std::string_view s);

// "line L, column C" (both from 1, the column in bytes) of the byte at
// `offset` of `s`: the place an error names.
std::string PlaceOfByte(std::string_view s, size_t offset);

}  // namespace regsecret::text

#endif  // REGSECRET_BASE_TEXT_H_
