#ifndef REGSECRET_PLATFORM_SIGNALS_H_
#define REGSECRET_PLATFORM_SIGNALS_H_

#include <cstddef>

namespace regsecret::platform {

// Code run when the process is told to terminate: SIGINT or SIGTERM, and on
// Windows Ctrl+C, Ctrl+Break or the console window closing. It runs inside a
// signal handler (on Windows on the console's control thread), so it may only
// read lock-free atomics and make async-signal-safe calls such as WriteToFd
// or tcsetattr.
using TerminationHook = void (*)();

// Runs the hook when a termination signal arrives; afterwards the process
// still dies by that signal, exactly as it would have without the hook
// (the default action is restored and the signal raised again). Signals that
// are ignored or already handled by someone else are left alone.
//
// Several hooks may be installed at once (the spinner's restore and the
// password prompt's, say); each runs once, one after the other.
// Installing a hook that is already installed only re-establishes the signal
// handling. Returns false when the small fixed table of hooks is full.
bool InstallTerminationHook(TerminationHook hook);

// Stops running the hook. A termination being handled at that very moment
// may still run it once, so a hook must stay harmless after its owner is done.
void RemoveTerminationHook(TerminationHook hook);

// Writes the bytes to the file descriptor, retrying after interruptions and
// short writes. Errors are ignored. Safe to call from a signal handler.
void WriteToFd(int fd, const char* data, std::size_t size);

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_SIGNALS_H_
