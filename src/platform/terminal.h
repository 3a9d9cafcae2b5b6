#ifndef REGSECRET_PLATFORM_TERMINAL_H_
#define REGSECRET_PLATFORM_TERMINAL_H_

namespace regsecret::platform {

enum class StdStream { kIn, kOut, kErr };

// Whether the standard stream is an interactive console. On Windows that is a
// console whose mode can be read; Cygwin/MSYS pseudo-terminals are told apart
// separately (console_kind.h).
bool IsTerminal(StdStream stream);

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_TERMINAL_H_
