#ifndef REGSECRET_COMPONENT_UNICODE_H_
#define REGSECRET_COMPONENT_UNICODE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text.h"

namespace regsecret::component {

// The replacement character that stands for bytes that are not valid UTF-8.
inline constexpr char32_t kRuneError = 0xFFFD;

// UTF-8 decoding and encoding are shared with the rest of the program.
using text::AppendRune;
using text::DecodeRune;
using text::RuneCount;

// Unicode letters (general category L) and decimal digits (Nd).
bool IsLetter(char32_t r);
bool IsDigit(char32_t r);
// The value 0-9 of a decimal digit; meaningless for other runes.
int DigitValue(char32_t r);

// Simple one-to-one case mappings; runes without one map to themselves.
char32_t ToLower(char32_t r);
char32_t ToUpper(char32_t r);
// Whole-string case mapping. Invalid bytes become U+FFFD.
std::string ToLowerString(std::string_view text);
std::string ToUpperString(std::string_view text);

// Terminal columns of one rune: 2 for East Asian wide and fullwidth
// characters, 0 for controls, invisible format characters and combining
// marks, 1 otherwise.
int RuneWidth(char32_t r);
// Terminal columns of a text. ANSI colour and erase-line sequences
// (ESC [ params m, ESC [ params K) take no column.
int DisplayWidth(std::string_view text);

}  // namespace regsecret::component

#endif  // REGSECRET_COMPONENT_UNICODE_H_
