/*
 * Converts bytes to padded base64 and back. Encoding packs three bytes into 24 bits and emits four
 * characters; decoding looks characters up in a table built at compile time from the same
 * alphabet, and its errors name the byte index where the input goes wrong.
 */
#include "kube/base64.h"

#include <array>

namespace regsecret::kube {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Entries start at -1 because 0 is a real value, that of 'A'. The loop stops at 64, so the closing
// NUL of kAlphabet stays illegal.
constexpr std::array<int, 256> decodeTable() {
  std::array<int, 256> table{};
  for (int& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

constexpr std::array<int, 256> kDecode = decodeTable();

Error illegalAt(size_t index) {
  return Error("illegal base64 data at input byte " + std::to_string(index));
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // For "f" (0x66) the two sextets are 25 and 32, which gives "Zg" and then two '='.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned quantum = 0;
  int count = 0;     // sextets in the current quantum
  int padding = 0;   // '=' seen so far
  size_t last = 0;   // index of the last significant character
  size_t start = 0;  // index where the current quantum began
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') continue;
    if (padding > 0) {
      // After the first '=' only more '=' or line breaks may follow, up to four characters in the
      // quantum: "Zg==Zg==" fails at 4.
      if (c != '=' || count + padding >= 4) return illegalAt(i);
      ++padding;
      last = i;
      continue;
    }
    if (c == '=') {
      if (count < 2) return illegalAt(i);
      padding = 1;
      last = i;
      continue;
    }
    int v = kDecode[static_cast<unsigned char>(c)];
    if (v < 0) return illegalAt(i);
    if (count == 0) start = i;
    quantum = (quantum << 6) | static_cast<unsigned>(v);
    last = i;
    if (++count == 4) {
      out += static_cast<char>((quantum >> 16) & 0xff);
      out += static_cast<char>((quantum >> 8) & 0xff);
      out += static_cast<char>(quantum & 0xff);
      quantum = 0;
      count = 0;
    }
  }
  if (count == 0) return out;
  // With some padding missing the error points just past the last '=', 3 for "Zg="; with none, at
  // the start of the cut quantum, 4 for "Zm9vZg".
  if (count + padding != 4) return illegalAt(padding > 0 ? last + 1 : start);
  // Two sextets hold 12 bits, of which 4 are shifted out: "Zg" makes 1632, and 1632 >> 4 is 102,
  // 'f'.
  if (count == 2) {
    out += static_cast<char>((quantum >> 4) & 0xff);
  } else {  // count == 3
    out += static_cast<char>((quantum >> 10) & 0xff);
    out += static_cast<char>((quantum >> 2) & 0xff);
  }
  return out;
}

}  // namespace regsecret::kube
