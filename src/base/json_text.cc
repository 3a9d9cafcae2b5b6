/*
 * Builds JSON string literals by decoding the input one code point at a time and copying or
 * escaping each. JSONQuote reserves room and hands over to AppendJSONString, which keeps whatever
 * the caller's string already holds.
 */
#include "base/json_text.h"

#include "base/text.h"

namespace regsecret {

std::string JSONQuote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  AppendJSONString(out, s);
  return out;
}

void AppendJSONString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t pos = 0; pos < s.size();) {
    size_t begin = pos;
    char32_t r = text::DecodeRune(s, pos);
    switch (r) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '<': out += "\\u003c"; continue;
      case '>': out += "\\u003e"; continue;
      case '&': out += "\\u0026"; continue;
      case 0x2028: out += "\\u2028"; continue;
      case 0x2029: out += "\\u2029"; continue;
      default: break;
    }
    if (r < 0x20) {
      out += "\\u00";
      out += kHex[r >> 4];
      out += kHex[r & 0xF];
    } else if (r == 0xFFFD && pos - begin == 1) {
      out += "\\ufffd";
    } else {
      out.append(s.substr(begin, pos - begin));
    }
  }
  out += '"';
}

}  // namespace regsecret
