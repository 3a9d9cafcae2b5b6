/*
 * Prints a broken property to standard error and aborts, and provides two text helpers: one cuts
 * input at a separator, the other checks UTF-8 byte by byte. The functions share no state and need
 * no order of calls.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

namespace regsecret::fuzz {

void Fail(std::string_view what, std::string_view details) {
  // A string_view need not end in a NUL, so the length goes along as the precision.
  std::fprintf(stderr, "property failed: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!details.empty()) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(details.size()), details.data());
  }
  std::abort();
}

std::vector<std::string> Split(std::string_view input, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t end = input.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.emplace_back(input.substr(start));
      return pieces;
    }
    pieces.emplace_back(input.substr(start, end - start));
    // After a trailing separator start equals the size, and the next round adds an empty last
    // piece: "a," gives "a" and "".
    start = end + 1;
  }
}

bool ValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t rune = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      rune = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      rune = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      rune = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      rune = (rune << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0 (overlong), ED A0 80 to
    // 0xD800 (a surrogate), F4 90 80 80 to 0x110000.
    if ((length == 3 && rune < 0x800) || (length == 4 && (rune < 0x10000 || rune > 0x10FFFF)) ||
        (rune >= 0xD800 && rune <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace regsecret::fuzz
