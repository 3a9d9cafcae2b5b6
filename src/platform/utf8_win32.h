#ifndef REGSECRET_PLATFORM_UTF8_WIN32_H_
#define REGSECRET_PLATFORM_UTF8_WIN32_H_

// For the Windows platform files only: the program's text is UTF-8, Windows'
// own interfaces take UTF-16.
#include <windows.h>

#include <string>
#include <string_view>

namespace regsecret::platform {

// Invalid UTF-8 becomes U+FFFD.
inline std::wstring WidenUtf8(std::string_view text) {
  if (text.empty()) return std::wstring();
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  }
  return wide;
}

// An unpaired surrogate becomes U+FFFD.
inline std::string NarrowToUtf8(std::wstring_view text) {
  if (text.empty()) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  }
  return out;
}

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_UTF8_WIN32_H_
