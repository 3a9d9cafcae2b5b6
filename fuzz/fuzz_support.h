#ifndef REGSECRET_FUZZ_FUZZ_SUPPORT_H_
#define REGSECRET_FUZZ_FUZZ_SUPPORT_H_

// What the fuzz targets share: a failed property stops the run with a
// message, as a crash does, so that libFuzzer keeps the input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace regsecret::fuzz {

// Prints "property failed: <what>" and the details, then aborts.
[[noreturn]] void Fail(std::string_view what, std::string_view details = {});

inline void Check(bool holds, std::string_view what, std::string_view details = {}) {
  if (!holds) Fail(what, details);
}

inline std::string_view Bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every occurrence of `separator`; always at least one piece.
std::vector<std::string> Split(std::string_view input, char separator);

// Whether the text is valid UTF-8 (no surrogates, no overlong forms).
bool ValidUtf8(std::string_view text);

}  // namespace regsecret::fuzz

#endif  // REGSECRET_FUZZ_FUZZ_SUPPORT_H_
