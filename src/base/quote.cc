/*
 * Quotes text for messages in double, single or back quotes. Double and single quotes share one
 * escaping step per code point, which is told the quote in use so that the other kind stays bare.
 * BackQuote scans its input and turns to Quote at the first character that cannot stand raw, so a
 * list may mix both styles.
 */
#include "base/quote.h"

#include "base/text.h"

namespace regsecret {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// False for control characters, the soft hyphen, line and paragraph separators, zero-width and
// direction marks, the byte order mark and the private use range tested below. Those are spelled
// out as escapes, since a reader could not see or tell them apart.
bool isPrintable(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r >= 0x80 && r < 0xA0) return false;
  if (r == 0xAD || r == 0x2028 || r == 0x2029 || r == 0xFEFF) return false;
  if (r >= 0x200B && r <= 0x200F) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // private use
  if (r == 0xFFFD) return true;
  return true;
}

void appendHex(std::string& out, char32_t value, int digits) {
  // Highest digit first: 0x7f in two digits shifts by 4, then by 0.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

void appendEscaped(std::string& out, char32_t r, char quote) {
  // Has to precede the printable test, which would let the quote and the backslash through bare.
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (isPrintable(r)) {
    text::AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < 0x80) {
    out += "\\x";
    appendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    out += "\\U";
    appendHex(out, r, 8);
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t pos = 0; pos < s.size();) {
    size_t begin = pos;
    char32_t r = text::DecodeRune(s, pos);
    if (r == 0xFFFD && pos - begin == 1 && static_cast<unsigned char>(s[begin]) >= 0x80) {
      out += "\\x";  // an invalid byte, not a real U+FFFD
      appendHex(out, static_cast<unsigned char>(s[begin]), 2);
      continue;
    }
    appendEscaped(out, r, '"');
  }
  out += '"';
  return out;
}

std::string QuoteRune(char32_t rune) {
  std::string out = "'";
  appendEscaped(out, rune, '\'');
  out += '\'';
  return out;
}

std::string BackQuote(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    size_t begin = pos;
    char32_t r = text::DecodeRune(s, pos);
    bool invalid = r == 0xFFFD && pos - begin == 1;
    // A backslash or double quote needs no fallback, as nothing is escaped between back quotes.
    if (invalid || r == '`' || r == 0xFEFF || r < 0x20 || r == 0x7F) return Quote(s);
  }
  // Appended piece by piece: g++ 12 at -O3 reports a false -Wrestrict in
  // the inlined "`" + std::string(s) + "`".
  std::string out;
  out.reserve(s.size() + 2);
  out += '`';
  out += s;
  out += '`';
  return out;
}

std::string BackQuoteList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += BackQuote(words[i]);
  }
  out += ']';
  return out;
}

}  // namespace regsecret
