/*
 * Recognises a console by whether its mode can be read, which fails for files and pipes.
 */
#include <windows.h>

#include "platform/terminal.h"
#include "platform/std_handle_win32.h"

namespace regsecret::platform {
bool IsTerminal(StdStream stream) {
  HANDLE handle = StdHandle(stream);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace regsecret::platform
