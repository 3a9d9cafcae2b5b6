#include "base/json_text.h"

#include "base/text.h"

namespace regsecret {

std::string JSONQuote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t pos = 0; pos < s.size();) {
    size_t begin = pos;
    char32_t r = text::DecodeRune(s, pos);
    switch (r) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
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
  return out;
}

}  // namespace regsecret
