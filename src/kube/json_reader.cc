/*
 * Reads JSON text piece by piece from a moving position, without building a tree. The caller peeks
 * at the kind of the next value and then reads or skips it. For a container it calls Begin and
 * then Next until `end` is set, consuming exactly one value after each Next that did not end it.
 * Position, depth and a "first entry" flag are shared by all nesting levels. Failure is a bare
 * false with no reason, and AtEnd has to be asked last to find leftover text.
 */
#include "kube/json_reader.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace regsecret::kube {
namespace {

// nlohmann's parser gives up beyond this nesting only by running out of
// stack; a bound keeps a hostile item from doing that here.
constexpr int kMaxDepth = 512;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Splits the code into six-bit groups behind a lead byte: 0x20AC gives E2 82 AC. It checks nothing
// itself; string() has refused lone surrogates before, and a surrogate pair cannot exceed
// 0x10FFFF.
void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The character a one-letter escape stands for.
char unescaped(char escaped) {
  switch (escaped) {
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return escaped;  // '"', '\\' and '/' stand for themselves
  }
}

}  // namespace

void JsonReader::skipSpace() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
    ++pos_;
  }
}

// Judges by the first byte alone, so "txt" still counts as kBool until literal() refuses it. It
// also moves past white space, which leaves pos_ on the value's first byte; the readers below
// depend on that. kInvalid covers the end of the text too.
JsonReader::Kind JsonReader::Peek() {
  skipSpace();
  if (pos_ >= text_.size()) return Kind::kInvalid;
  switch (text_[pos_]) {
    case '{':
      return Kind::kObject;
    case '[':
      return Kind::kArray;
    case '"':
      return Kind::kString;
    case 't':
    case 'f':
      return Kind::kBool;
    case 'n':
      return Kind::kNull;
    default:
      return text_[pos_] == '-' || isDigit(text_[pos_]) ? Kind::kNumber : Kind::kInvalid;
  }
}

// One UTF-8 sequence at `pos` (its first byte is not ASCII), checked as RFC
// 3629 has it: no overlong forms, no surrogates, nothing above U+10FFFF.
bool JsonReader::utf8(size_t& pos) const {
  const auto byte = [&](size_t i) -> unsigned {
    // Past the end this gives 0, which lies in none of the ranges below, so a sequence cut short
    // fails without length checks.
    return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0u;
  };
  const unsigned first = byte(pos);
  const auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  // A first byte that matches no branch, such as 0x80 or 0xFF, leaves length 0 and ok false.
  size_t length = 0;
  bool ok = false;
  if (in(first, 0xC2, 0xDF)) {
    length = 2;
    ok = in(byte(pos + 1), 0x80, 0xBF);
  } else if (first == 0xE0) {
    length = 3;
    // The second byte starts at A0 because E0 9F BF would be U+07FF, which fits in two bytes.
    ok = in(byte(pos + 1), 0xA0, 0xBF) && in(byte(pos + 2), 0x80, 0xBF);
  } else if (in(first, 0xE1, 0xEC) || in(first, 0xEE, 0xEF)) {
    length = 3;
    ok = in(byte(pos + 1), 0x80, 0xBF) && in(byte(pos + 2), 0x80, 0xBF);
  } else if (first == 0xED) {
    length = 3;
    // ED A0 80 would be U+D800, the first surrogate, so the second byte ends at 9F.
    ok = in(byte(pos + 1), 0x80, 0x9F) && in(byte(pos + 2), 0x80, 0xBF);
  } else if (first == 0xF0) {
    length = 4;
    ok = in(byte(pos + 1), 0x90, 0xBF) && in(byte(pos + 2), 0x80, 0xBF) &&
         in(byte(pos + 3), 0x80, 0xBF);
  } else if (in(first, 0xF1, 0xF3)) {
    length = 4;
    ok = in(byte(pos + 1), 0x80, 0xBF) && in(byte(pos + 2), 0x80, 0xBF) &&
         in(byte(pos + 3), 0x80, 0xBF);
  } else if (first == 0xF4) {
    length = 4;
    // F4 90 80 80 would be U+110000, one past the last code point.
    ok = in(byte(pos + 1), 0x80, 0x8F) && in(byte(pos + 2), 0x80, 0xBF) &&
         in(byte(pos + 3), 0x80, 0xBF);
  }
  pos += length;
  return ok;
}

// Each digit shifts the earlier ones up by four bits: "20AC" runs through 2, 32, 522 and 8364. On
// failure `out` may hold a partial value.
bool JsonReader::hex4(size_t pos, uint32_t& out) const {
  if (pos + 4 > text_.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + 4; ++i) {
    const char c = text_[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    out = out * 16 + digit;
  }
  return true;
}

bool JsonReader::String(std::string& out) { return string(&out); }

// Reads a string into `out`, or only checks it when `out` is null.
bool JsonReader::string(std::string* out) {
  if (Peek() != Kind::kString) return false;
  if (out != nullptr) out->clear();
  // Works on a local position and stores it only after the closing quote, so a failed read does
  // not move past the string. `out` may be partly filled by then.
  size_t pos = pos_ + 1;
  size_t run = pos;  // start of the bytes not yet copied
  while (true) {
    if (pos >= text_.size()) return false;
    const unsigned char c = static_cast<unsigned char>(text_[pos]);
    if (c == '"') break;
    // Control characters must be escaped inside a string; a raw line break ends the read.
    if (c < 0x20) return false;
    if (c < 0x80 && c != '\\') {
      ++pos;
      continue;
    }
    if (c >= 0x80) {
      if (!utf8(pos)) return false;
      continue;
    }
    // Plain bytes are copied in one run, up to the backslash, rather than one at a time.
    if (out != nullptr) out->append(text_.data() + run, pos - run);
    if (pos + 1 >= text_.size()) return false;
    const char escaped = text_[pos + 1];
    pos += 2;
    switch (escaped) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        if (out != nullptr) *out += unescaped(escaped);
        break;
      case 'u': {
        uint32_t code;
        if (!hex4(pos, code)) return false;
        pos += 4;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate alone
        if (code >= 0xD800 && code <= 0xDBFF) {
          uint32_t low;
          if (pos + 2 > text_.size() || text_[pos] != '\\' || text_[pos + 1] != 'u' ||
              !hex4(pos + 2, low) || low < 0xDC00 || low > 0xDFFF) {
            return false;
          }
          pos += 6;
          // Each half carries ten bits above 0x10000: D83D and DE00 give 0x10000 + 0xF400 + 0x200
          // = 0x1F600.
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out != nullptr) appendUtf8(*out, code);
        break;
      }
      default:
        return false;
    }
    run = pos;
  }
  if (out != nullptr) out->append(text_.data() + run, pos - run);
  pos_ = pos + 1;
  return true;
}

// Expects pos_ on the number's first byte and moves it only on success. `integer` turns false with
// a fraction or an exponent, even for 1.0 or 1e2.
bool JsonReader::skipNumber(bool& integer) {
  size_t pos = pos_;
  if (pos < text_.size() && text_[pos] == '-') ++pos;
  if (pos >= text_.size() || !isDigit(text_[pos])) return false;
  if (text_[pos] == '0') {
    // Nothing may follow a leading zero, so "01" ends after the 0 and the 1 is left for the next
    // call to refuse.
    ++pos;
  } else {
    while (pos < text_.size() && isDigit(text_[pos])) ++pos;
  }
  integer = true;
  if (pos < text_.size() && text_[pos] == '.') {
    integer = false;
    ++pos;
    if (pos >= text_.size() || !isDigit(text_[pos])) return false;
    while (pos < text_.size() && isDigit(text_[pos])) ++pos;
  }
  if (pos < text_.size() && (text_[pos] == 'e' || text_[pos] == 'E')) {
    integer = false;
    ++pos;
    if (pos < text_.size() && (text_[pos] == '+' || text_[pos] == '-')) ++pos;
    if (pos >= text_.size() || !isDigit(text_[pos])) return false;
    while (pos < text_.size() && isDigit(text_[pos])) ++pos;
  }
  // The parser refuses a number too large for a double ("1e400"). Without an
  // exponent only more than 308 digits can be.
  const std::string_view number = text_.substr(pos_, pos - pos_);
  if (number.find_first_of("eE") != std::string_view::npos || number.size() > 308) {
    // strtod needs a terminated string, hence the copy. A tiny number such as 1e-400 underflows to
    // a finite value and passes.
    if (!std::isfinite(std::strtod(std::string(number).c_str(), nullptr))) return false;
  }
  pos_ = pos;
  return true;
}

bool JsonReader::Int64(int64_t& out) {
  if (Peek() != Kind::kNumber) return false;
  const size_t start = pos_;
  bool integer = false;
  if (!skipNumber(integer) || !integer) return false;
  const bool negative = text_[start] == '-';
  uint64_t magnitude = 0;
  for (size_t i = start + (negative ? 1 : 0); i < pos_; ++i) {
    const uint64_t digit = static_cast<uint64_t>(text_[i] - '0');
    // Tests before multiplying, as unsigned overflow would wrap silently. After
    // 1844674407370955161 a digit 5 still fits in 64 bits, but a 6 does not.
    if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return false;
    // The lowest int64 has no positive counterpart, so 9223372036854775808 cannot be cast and
    // negated like the others.
    out = magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min()
                                : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude > kMax) return false;
    out = static_cast<int64_t>(magnitude);
  }
  return true;
}

// Does not look at what follows the word: "nullx" passes here and leaves the x for the next call.
bool JsonReader::literal(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) return false;
  pos_ += word.size();
  return true;
}

bool JsonReader::Null() { return Peek() == Kind::kNull && literal("null"); }

// Checks the skipped value as strictly as a read would. Recursion stays bounded because the Begin
// calls refuse to go deeper than kMaxDepth.
bool JsonReader::Skip() {
  std::string key;
  switch (Peek()) {
    case Kind::kObject: {
      if (!BeginObject()) return false;
      bool end = false;
      while (NextMember(key, end) && !end) {
        if (!Skip()) return false;
      }
      // A failed NextMember() leaves `end` false, so this tells a closed object from a broken one.
      return end;
    }
    case Kind::kArray: {
      if (!BeginArray()) return false;
      bool end = false;
      while (NextElement(end) && !end) {
        if (!Skip()) return false;
      }
      return end;
    }
    case Kind::kString:
      return string(nullptr);
    case Kind::kNumber: {
      bool integer;
      return skipNumber(integer);
    }
    case Kind::kBool:
      return literal("true") || literal("false");
    case Kind::kNull:
      return literal("null");
    default:
      return false;
  }
}

bool JsonReader::BeginObject() {
  if (Peek() != Kind::kObject || depth_ >= kMaxDepth) return false;
  ++pos_;
  ++depth_;
  first_ = true;
  return true;
}

// Stops right after the colon, and the caller must consume the value before the next call. One
// flag serves all levels: it is cleared before a nested container can begin, and is false again
// once that one has ended.
bool JsonReader::NextMember(std::string& key, bool& end) {
  skipSpace();
  end = false;
  if (pos_ < text_.size() && text_[pos_] == '}' && first_) {
    ++pos_;
    --depth_;
    end = true;
    first_ = false;
    return true;
  }
  if (!first_) {
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      --depth_;
      end = true;
      return true;
    }
    if (pos_ >= text_.size() || text_[pos_] != ',') return false;
    ++pos_;
  }
  first_ = false;
  // After a comma a name is required, so {"a":1,} fails here.
  if (!String(key)) return false;
  skipSpace();
  if (pos_ >= text_.size() || text_[pos_] != ':') return false;
  ++pos_;
  return true;
}

bool JsonReader::BeginArray() {
  if (Peek() != Kind::kArray || depth_ >= kMaxDepth) return false;
  ++pos_;
  ++depth_;
  first_ = true;
  return true;
}

bool JsonReader::NextElement(bool& end) {
  skipSpace();
  end = false;
  // Accepted right after the bracket or after an element. In [1,] the comma has already promised a
  // value, and reading that value fails on the bracket.
  if (pos_ < text_.size() && text_[pos_] == ']') {
    ++pos_;
    --depth_;
    end = true;
    first_ = false;
    return true;
  }
  if (!first_) {
    if (pos_ >= text_.size() || text_[pos_] != ',') return false;
    ++pos_;
  }
  first_ = false;
  return true;
}

bool JsonReader::AtEnd() {
  skipSpace();
  // The depth test catches text that stops inside an open container.
  return pos_ == text_.size() && depth_ == 0;
}

}  // namespace regsecret::kube
