// The %q and %#q forms of messages. Properties: a simple reference decoder
// reads every quoted form back to the input bytes (invalid UTF-8 included,
// as \xHH escapes); the forms are valid UTF-8 without ASCII control
// characters, so a quoted name cannot move the cursor; %#q uses back quotes
// exactly when the text can stand between them (valid UTF-8, no control
// character, no back quote, no U+FEFF).

#include <optional>
#include <string>

#include "base/quote.h"
#include "base/text.h"
#include "fuzz/fuzz_support.h"

using namespace regsecret;

namespace {

std::optional<uint32_t> hexValue(std::string_view text, size_t& pos, int digits) {
  if (pos + digits > text.size()) return std::nullopt;
  uint32_t value = 0;
  for (int i = 0; i < digits; ++i) {
    const char c = text[pos++];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value |= c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      value |= c - 'A' + 10;
    } else {
      return std::nullopt;
    }
  }
  return value;
}

// Reads a quoted form: `raw`, "escaped" or 'r'.
std::optional<std::string> unquote(std::string_view q) {
  if (q.size() < 2 || q.front() != q.back()) return std::nullopt;
  const char quote = q.front();
  std::string_view body = q.substr(1, q.size() - 2);
  if (quote == '`') {
    if (body.find('`') != std::string_view::npos) return std::nullopt;
    return std::string(body);
  }
  if (quote != '"' && quote != '\'') return std::nullopt;
  std::string out;
  for (size_t pos = 0; pos < body.size();) {
    const char c = body[pos++];
    if (c == quote) return std::nullopt;  // an unescaped quote inside
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos >= body.size()) return std::nullopt;
    const char e = body[pos++];
    std::optional<uint32_t> v;
    switch (e) {
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case '\'':
        out += '\'';
        break;
      case 'x':
        if (!(v = hexValue(body, pos, 2))) return std::nullopt;
        out += static_cast<char>(*v);
        break;
      case 'u':
        if (!(v = hexValue(body, pos, 4))) return std::nullopt;
        text::AppendRune(out, *v);
        break;
      case 'U':
        if (!(v = hexValue(body, pos, 8)) || *v > 0x10FFFF) return std::nullopt;
        text::AppendRune(out, *v);
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

bool hasControl(std::string_view text) {
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

void checkForm(std::string_view input, const std::string& quoted, std::string_view form) {
  std::string what(form);
  fuzz::Check(fuzz::ValidUtf8(quoted), what + " is valid UTF-8", quoted);
  fuzz::Check(!hasControl(quoted), what + " holds no control character", quoted);
  std::optional<std::string> back = unquote(quoted);
  fuzz::Check(back.has_value(), what + " reads back", quoted);
  fuzz::Check(*back == input, what + " reads back to the input", quoted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::Bytes(data, size);
  checkForm(input, Quote(input), "%q");

  const std::string back_quoted = BackQuote(input);
  checkForm(input, back_quoted, "%#q");
  const bool can_stand = fuzz::ValidUtf8(input) && !hasControl(input) &&
                         input.find('`') == std::string_view::npos &&
                         input.find("\xEF\xBB\xBF") == std::string_view::npos;  // U+FEFF
  if (can_stand) {
    fuzz::Check(back_quoted.front() == '`', "%#q keeps plain text in back quotes", back_quoted);
  } else {
    fuzz::Check(back_quoted.front() == '"', "%#q falls back to %q", back_quoted);
  }

  // One rune of the input in single quotes.
  size_t pos = 0;
  const char32_t rune = text::DecodeRune(input, pos);
  if (size > 0 && fuzz::ValidUtf8(input.substr(0, pos))) {
    const std::string quoted_rune = QuoteRune(rune);
    checkForm(input.substr(0, pos), quoted_rune, "rune form");
    fuzz::Check(quoted_rune.front() == '\'', "rune form uses single quotes", quoted_rune);
  }
  return 0;
}
