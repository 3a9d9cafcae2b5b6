#include <windows.h>

#include "platform/environment.h"
#include "platform/utf8_win32.h"

namespace regsecret::platform {

std::optional<std::string> EnvironmentValue(std::string_view name) {
  // A name holding '=' or NUL names no variable, and would be read as a
  // different, shorter one.
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::wstring wide_name = WidenUtf8(name);
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                         static_cast<DWORD>(value.size()));
    if (size == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set, and empty
    }
    if (size < value.size()) {
      value.resize(size);
      return NarrowToUtf8(value);
    }
    value.resize(size);  // the size needed, the final NUL included
  }
}

}  // namespace regsecret::platform
