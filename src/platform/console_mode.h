#ifndef REGSECRET_PLATFORM_CONSOLE_MODE_H_
#define REGSECRET_PLATFORM_CONSOLE_MODE_H_

namespace regsecret::platform {

// Asks the consoles behind standard output and standard error to interpret
// the escape sequences the program writes (the spinner's cursor hiding and
// line clearing, bold, underline and colour): a Windows console outside
// Windows Terminal shows them as text unless told to. The console belongs to
// the shell that started the program too, so the modes it had come back when
// the process ends: at exit, and on Ctrl+C, Ctrl+Break or the console
// window closing, after the hooks of signals.h have written their bytes
// (console control handlers run last registered, first called, and this one
// is registered first). Call once at start, before anything is written.
// Nothing to do elsewhere: terminals interpret them anyway.
void EnableConsoleEscapeSequences();

// Puts the consoles' modes back now, for an exit that skips the atexit
// handlers. Harmless when there is nothing to put back or it was done.
void RestoreConsoleModes();

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_CONSOLE_MODE_H_
