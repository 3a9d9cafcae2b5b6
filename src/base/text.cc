/*
 * Decodes and encodes UTF-8 and builds trimming, splitting and counting of text on top of that.
 * Loops call DecodeRune while the position is before the end; it moves forward by at least one
 * byte even on malformed input, so they finish. The ASCII helpers and PlaceOfByte work on single
 * bytes instead. No state is kept between calls.
 */
#include "base/text.h"

#include <algorithm>

namespace regsecret::text {

// `pos` must be below text.size(), since the first byte is read without a check. A malformed
// sequence consumes one byte, not its announced length, so a valid character right after a broken
// lead byte is still decoded.
char32_t DecodeRune(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c0 = byte(pos);
  if (c0 < 0x80) {
    ++pos;
    return c0;
  }
  size_t len;
  char32_t r;
  char32_t min;
  // C0 and C1 could begin only overlong forms of ASCII, so they fall to the last branch together
  // with stray continuation bytes and F5 to FF.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    len = 2, r = c0 & 0x1F, min = 0x80;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    len = 3, r = c0 & 0x0F, min = 0x800;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    len = 4, r = c0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + len > text.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (size_t i = 1; i < len; ++i) {
    unsigned char c = byte(pos + i);
    if ((c & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: for E2 84 B9, r goes from 0x2 to 0x84 to 0x2139.
    r = (r << 6) | (c & 0x3F);
  }
  // `min` catches overlong forms that the lead byte lets through: E0 80 80 gives 0, which is below
  // 0x800.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += len;
  return r;
}

void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t pos = 0; pos < s.size(); ++n) DecodeRune(s, pos);
  return n;
}

size_t CompleteUtf8Prefix(std::string_view s) {
  // A character is at most four bytes: only its lead byte, within the last
  // four, can announce bytes that have not arrived.
  for (size_t back = 1; back <= 4 && back <= s.size(); ++back) {
    const unsigned char byte = static_cast<unsigned char>(s[s.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = (byte & 0xE0) == 0xC0   ? 2
                          : (byte & 0xF0) == 0xE0 ? 3
                          : (byte & 0xF8) == 0xF0 ? 4
                                                  : 1;
    // For "a" followed by E2 84, the lead byte is found at back = 2 and announces three bytes, so
    // 3 - 2 = 1 byte is whole.
    return length > back ? s.size() - back : s.size();
  }
  return s.size();
}

bool IsUnicodeSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string TrimRightSpace(std::string_view s) {
  size_t end = 0;  // one past the last non-space code point
  for (size_t pos = 0; pos < s.size();) {
    char32_t r = DecodeRune(s, pos);
    if (!IsUnicodeSpace(r)) end = pos;
  }
  return std::string(s.substr(0, end));
}

std::string TrimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    // Decoding advances a copy, so `start` still points at the first non-space character when the
    // loop breaks.
    size_t next = start;
    if (!IsUnicodeSpace(DecodeRune(s, next))) break;
    start = next;
  }
  return TrimRightSpace(s.substr(start));
}

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> words;
  std::string current;
  for (size_t pos = 0; pos < s.size();) {
    size_t begin = pos;
    char32_t r = DecodeRune(s, pos);
    if (IsUnicodeSpace(r)) {
      // A moved-from string has an unspecified value; clear() makes it empty for the next word.
      if (!current.empty()) words.push_back(std::move(current)), current.clear();
    } else {
      // Copies the source bytes instead of encoding the rune again, so invalid bytes stay as they
      // were.
      current.append(s.substr(begin, pos - begin));
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

std::string TrimAsciiSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t begin = s.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return std::string();
  return std::string(s.substr(begin, s.find_last_not_of(kSpace) - begin + 1));
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

bool HasPrefix(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string LowerFirstAscii(std::string_view s) {
  std::string out(s);
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z')
    out[0] = static_cast<char>(out[0] - 'A' + 'a');
  return out;
}

std::string PlaceOfByte(std::string_view s, size_t offset) {
  // An offset past the end names the place just after the last byte.
  offset = std::min(offset, s.size());
  const std::string_view before = s.substr(0, offset);
  const size_t line = static_cast<size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const size_t line_start = before.rfind('\n');
  // For "ab\ncd" and offset 4 the newline is at 2, so the column is 4 - 2 = 2.
  const size_t column = line_start == std::string_view::npos ? offset + 1 : offset - line_start;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace regsecret::text
