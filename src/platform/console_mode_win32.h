#ifndef REGSECRET_PLATFORM_CONSOLE_MODE_WIN32_H_
#define REGSECRET_PLATFORM_CONSOLE_MODE_WIN32_H_

// For the Windows platform files and their tests only.
#include <windows.h>

namespace regsecret::platform {

// Turns on escape-sequence processing of one console screen buffer and keeps
// its previous mode for RestoreConsoleModes (console_mode.h). False when the
// handle is not a console, or the console cannot interpret escape sequences
// (before Windows 10), or the two places for kept modes are taken. A console
// that already interprets them is left as it is and nothing is kept.
bool EnableEscapeSequencesOn(HANDLE console);

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_CONSOLE_MODE_WIN32_H_
