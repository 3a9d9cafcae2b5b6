#ifndef REGSECRET_PLATFORM_OWNED_WIN32_H_
#define REGSECRET_PLATFORM_OWNED_WIN32_H_

// For the Windows platform files only: deleters for std::unique_ptr over what
// Windows hands out.
#include <windows.h>

namespace regsecret::platform {

// Memory that Windows allocated with LocalAlloc (CommandLineToArgvW, security
// descriptors).
struct LocalFreeDeleter {
  void operator()(void* p) const { LocalFree(p); }
};

// A kernel object's handle (never INVALID_HANDLE_VALUE: keep only valid ones).
struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_OWNED_WIN32_H_
