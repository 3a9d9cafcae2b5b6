/*
 * Turns bytes into padded base64 text and back. Both directions rest on one alphabet: encoding
 * indexes it directly, while decoding goes through a reverse table built from it at compile time,
 * so the two stay in step. Decoding is strict except for CR and LF, and a failure is an Error
 * naming an offset in the input as given, line breaks counted.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace regsecret {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kInvalid = -1;

// Starts with every entry invalid, so one lookup catches a byte outside the alphabet, those from
// 0x80 up included. '=' is invalid here too; the decoder handles it before the lookup.
constexpr std::array<int8_t, 256> makeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 256> kDecode = makeDecodeTable();

Error illegalByte(size_t offset) {
  return Error("illegal base64 data at input byte " + std::to_string(offset));
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Each started group of three bytes gives four characters: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes are left, and the missing low bits stay zero. "f" (0x66) gives the sextets
    // 25 and 32, so "Zg==".
    uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int count = 0;    // sextets in the current quantum
  int padding = 0;  // '=' seen in the current quantum
  size_t quantum_start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      // Padding may only fill the last one or two places of a quantum.
      if (count < 2) return illegalByte(i);
      ++padding;
      ++count;
      if (count == 4) {
        if (padding == 2) {
          // Two sextets hold 12 bits: the byte is the upper 8.
          out.push_back(static_cast<char>((acc >> 4) & 0xFF));
        } else {
          // Three sextets hold 18 bits: two bytes, then 2 spare bits.
          out.push_back(static_cast<char>((acc >> 10) & 0xFF));
          out.push_back(static_cast<char>((acc >> 2) & 0xFF));
        }
        // Nothing but line breaks may follow the padding.
        for (size_t j = i + 1; j < text.size(); ++j) {
          if (text[j] != '\r' && text[j] != '\n') return illegalByte(j);
        }
        return out;
      }
      continue;
    }
    // Once '=' is seen only another '=' may fill the quantum, so "Zg=a" fails at byte 3.
    if (padding > 0) return illegalByte(i);
    int8_t value = kDecode[c];
    if (value == kInvalid) return illegalByte(i);
    // Kept so that input ending inside a quantum is reported at its first character: "Zm9vY" names
    // byte 4.
    if (count == 0) quantum_start = i;
    acc = (acc << 6) | static_cast<uint32_t>(value);
    if (++count == 4) {
      out.push_back(static_cast<char>((acc >> 16) & 0xFF));
      out.push_back(static_cast<char>((acc >> 8) & 0xFF));
      out.push_back(static_cast<char>(acc & 0xFF));
      acc = 0;
      count = 0;
    }
  }
  // A quantum cut short: after padding the missing byte is the end of input.
  if (count != 0) return illegalByte(padding > 0 ? text.size() : quantum_start);
  return out;
}

}  // namespace regsecret
