/*
 * Classifies, case-maps and measures code points by binary search in range tables, with most ASCII
 * input answered before any table is touched. The string functions walk UTF-8 with DecodeRune,
 * which moves their position past the bytes it read, and then apply the per-rune functions.
 * DisplayWidth also steps over terminal sequences. Nothing here keeps state between calls.
 */
#include "component/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace regsecret::component {
namespace {

struct RuneRange {
  char32_t lo, hi;
};

// Runes lo, lo+stride, ... up to hi map to rune + delta.
struct CaseRange {
  char32_t lo, hi;
  std::int32_t delta;
  std::uint8_t stride;
};

#include "component/unicode_tables.inc"

// The search needs the table sorted by lo and free of overlaps: upper_bound finds the first range
// that starts after r, so the range before it is the one candidate that can hold r.
template <std::size_t N>
const RuneRange* findRange(const RuneRange (&table)[N], char32_t r) {
  if (r < table[0].lo || r > table[N - 1].hi) return nullptr;
  auto it = std::upper_bound(std::begin(table), std::end(table), r,
                             [](char32_t v, const RuneRange& range) { return v < range.lo; });
  if (it == std::begin(table)) return nullptr;
  --it;
  return r <= it->hi ? &*it : nullptr;
}

template <std::size_t N>
char32_t mapCase(const CaseRange (&table)[N], char32_t r) {
  auto it = std::upper_bound(std::begin(table), std::end(table), r,
                             [](char32_t v, const CaseRange& range) { return v < range.lo; });
  if (it == std::begin(table)) return r;
  --it;
  // With lo 0x100 and stride 2, 0x102 is mapped while 0x101 falls between the steps and stays as
  // it is.
  if (r > it->hi || (r - it->lo) % it->stride != 0) return r;
  return static_cast<char32_t>(static_cast<std::int32_t>(r) + it->delta);
}

template <char32_t (*Map)(char32_t)>
std::string mapString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    // ToLower and ToUpper keep ASCII within ASCII, so one byte in gives one byte out and no
    // decoding is needed.
    if (c < 0x80) {
      out.push_back(static_cast<char>(Map(c)));
      ++pos;
      continue;
    }
    AppendRune(out, Map(DecodeRune(text, pos)));
  }
  return out;
}

// Length of an ANSI colour or erase-line sequence at text[pos], or 0. The
// parameters are up to three digits each, separated by semicolons.
std::size_t ansiSequenceLength(std::string_view text, std::size_t pos) {
  if (pos + 2 >= text.size() || text[pos] != '\x1b' || text[pos + 1] != '[') return 0;
  std::size_t i = pos + 2;
  bool group = false;
  int digits = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 3) return 0;
      group = true;
    } else if (c == ';') {
      // Every semicolon needs digits before it, so "1;;2" is rejected here and a trailing one as
      // in "1;m" after the loop. No parameters at all, as in ESC [m, is accepted.
      if (!group || digits == 0) return 0;
      digits = 0;
    } else {
      break;
    }
  }
  if (i >= text.size() || (group && digits == 0)) return 0;
  if (text[i] != 'm' && text[i] != 'K') return 0;
  return i + 1 - pos;
}

}  // namespace

bool IsLetter(char32_t r) {
  // Setting bit 0x20 folds capitals onto small letters. The neighbours '@' and '[' become '`' and
  // '{', which stay outside the range.
  if (r < 0x80) return (r | 0x20) >= 'a' && (r | 0x20) <= 'z';
  return findRange(kLetterRanges, r) != nullptr;
}

bool IsDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return findRange(kDigitRanges, r) != nullptr;
}

int DigitValue(char32_t r) {
  if (r < 0x80) return static_cast<int>(r) - '0';
  const RuneRange* range = findRange(kDigitRanges, r);
  // Decimal digits come in runs of ten that start at zero.
  return range ? static_cast<int>((r - range->lo) % 10) : 0;
}

char32_t ToLower(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  return mapCase(kLowerRanges, r);
}

char32_t ToUpper(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  return mapCase(kUpperRanges, r);
}

std::string ToLowerString(std::string_view text) { return mapString<ToLower>(text); }
std::string ToUpperString(std::string_view text) { return mapString<ToUpper>(text); }

int RuneWidth(char32_t r) {
  if (r >= 0x20 && r < 0x7F) return 1;
  // Tested before the wide table, so a rune found in both would take no column.
  if (findRange(kZeroWidthRanges, r)) return 0;
  if (findRange(kWideRanges, r)) return 2;
  return 1;
}

int DisplayWidth(std::string_view text) {
  int width = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x20 && c < 0x7F) {
      ++width;
      ++pos;
    } else if (std::size_t skip = c == 0x1B ? ansiSequenceLength(text, pos) : 0; skip > 0) {
      pos += skip;
    } else {
      // An ESC that opens no accepted sequence is measured here by itself, and the bytes after it
      // then count as ordinary text.
      width += RuneWidth(DecodeRune(text, pos));
    }
  }
  return width;
}

}  // namespace regsecret::component
