#include <windows.h>

#include "platform/terminal.h"

namespace regsecret::platform {
namespace {

DWORD handleId(StdStream stream) {
  switch (stream) {
    case StdStream::kIn:
      return STD_INPUT_HANDLE;
    case StdStream::kOut:
      return STD_OUTPUT_HANDLE;
    case StdStream::kErr:
      return STD_ERROR_HANDLE;
  }
  return STD_OUTPUT_HANDLE;
}

}  // namespace

bool IsTerminal(StdStream stream) {
  HANDLE handle = GetStdHandle(handleId(stream));
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace regsecret::platform
