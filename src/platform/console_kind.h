#ifndef REGSECRET_PLATFORM_CONSOLE_KIND_H_
#define REGSECRET_PLATFORM_CONSOLE_KIND_H_

#include <string_view>

#include "base/env.h"
#include "platform/terminal.h"

namespace regsecret::platform {

// Whether the program runs on Windows.
bool OnWindows();

// Whether the standard stream is a Cygwin or MSYS pseudo-terminal: on Windows
// mintty shows the program a named pipe, not a console. Elsewhere a
// pseudo-terminal is an ordinary terminal (IsTerminal) and this is false.
bool IsCygwinTerminal(StdStream stream);

// Whether a pipe's name, as Windows reports it, is one of the pipes mintty
// gives a Cygwin or MSYS program for its terminal:
// \{cygwin,msys}-<hex digits>-pty<digits>-{from,to}-master. The name is UTF-8.
bool IsCygwinPtyPipeName(std::string_view name);

// Whether the process runs inside Windows Terminal: on Windows with
// WT_SESSION set to a non-empty value. Always false elsewhere.
bool InWindowsTerminal(const Env& env);

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_CONSOLE_KIND_H_
