#ifndef REGSECRET_PLATFORM_SIGNALS_H_
#define REGSECRET_PLATFORM_SIGNALS_H_

#include <cstddef>

namespace regsecret::platform {

// Code run when the process is told to terminate: SIGINT or SIGTERM, and on
// Windows Ctrl+C, Ctrl+Break or the console window closing. It runs inside a
// signal handler (on Windows on the console's control thread), so it may only
// read lock-free atomics and call WriteToFd.
using TerminationHook = void (*)();

// Runs the hook when a termination signal arrives; afterwards the process
// still dies by that signal, exactly as it would have without the hook
// (the default action is restored and the signal raised again). Signals that
// are ignored or already handled by someone else are left alone. Only one
// hook exists per process; installing again replaces it.
void InstallTerminationHook(TerminationHook hook);

// Writes the bytes to the file descriptor, retrying after interruptions and
// short writes. Errors are ignored. Safe to call from a signal handler.
void WriteToFd(int fd, const char* data, std::size_t size);

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_SIGNALS_H_
