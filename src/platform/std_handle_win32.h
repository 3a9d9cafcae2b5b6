#ifndef REGSECRET_PLATFORM_STD_HANDLE_WIN32_H_
#define REGSECRET_PLATFORM_STD_HANDLE_WIN32_H_

// For the Windows platform files only.
#include <windows.h>

#include "platform/terminal.h"

namespace regsecret::platform {

// The console handle of a standard stream (may be null or invalid).
inline HANDLE StdHandle(StdStream stream) {
  switch (stream) {
    case StdStream::kIn:
      return GetStdHandle(STD_INPUT_HANDLE);
    case StdStream::kErr:
      return GetStdHandle(STD_ERROR_HANDLE);
    case StdStream::kOut:
      break;
  }
  return GetStdHandle(STD_OUTPUT_HANDLE);
}

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_STD_HANDLE_WIN32_H_
