/*
 * Redirects the C runtime's descriptors 0 and 2 to the null device and then the Win32 standard
 * handles to match, so the order matters. Variable names are cut from the system's wide
 * environment block and converted to UTF-8.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <string_view>

#include "platform/quiet_streams.h"

namespace regsecret::platform {

void QuietStandardStreams() {
  int null = _open("NUL", _O_RDWR | _O_BINARY);
  if (null < 0) return;
  _dup2(null, 0);
  _dup2(null, 2);
  if (null != 0 && null != 2) _close(null);
  // Child processes and console checks go by the process's standard handles.
  SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(0)));
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
}

std::vector<std::string> EnvironmentVariableNames() {
  std::vector<std::string> names;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return names;
  // The block is a run of terminated strings closed by an empty one: "A=1\0B=2\0\0" yields A, then
  // B.
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    std::wstring_view text(entry);
    // Entries such as "=C:=C:\work" keep the per-drive directories: not variables.
    size_t eq = text.find(L'=', 1);
    if (text[0] == L'=' || eq == std::wstring_view::npos) continue;
    std::wstring_view name = text.substr(0, eq);
    int size = WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), utf8.data(), size,
                        nullptr, nullptr);
    names.push_back(std::move(utf8));
  }
  // The views above point into the block, so it is released only after the last name has been
  // copied out.
  FreeEnvironmentStringsW(block);
  return names;
}

}  // namespace regsecret::platform
