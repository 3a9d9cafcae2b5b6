#include "platform/console_mode_win32.h"

#include <atomic>
#include <cstdlib>

#include "platform/console_mode.h"

namespace regsecret::platform {
namespace {

// A console and the mode to give back to it. Read by the control handler on
// the console's own thread, so lock-free: `handle` is published last and
// taken back first.
struct KeptMode {
  std::atomic<DWORD> mode{0};
  std::atomic<HANDLE> handle{nullptr};
};

// Standard output's and standard error's. They are often the same screen
// buffer: the second then finds it interpreting already and keeps nothing.
KeptMode kept[2];

BOOL WINAPI restoreOnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    RestoreConsoleModes();
  }
  return FALSE;  // the system's handler still ends the process
}

void restoreAtExit() { RestoreConsoleModes(); }

}  // namespace

bool EnableEscapeSequencesOn(HANDLE console) {
  DWORD mode = 0;
  if (console == nullptr || console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  for (KeptMode& place : kept) {
    if (place.handle.load() != nullptr) continue;
    if (!SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
    place.mode.store(mode);
    place.handle.store(console);
    return true;
  }
  return false;
}

void RestoreConsoleModes() {
  for (KeptMode& place : kept) {
    HANDLE console = place.handle.exchange(nullptr);
    if (console != nullptr) SetConsoleMode(console, place.mode.load());
  }
}

void EnableConsoleEscapeSequences() {
  bool out = EnableEscapeSequencesOn(GetStdHandle(STD_OUTPUT_HANDLE));
  bool err = EnableEscapeSequencesOn(GetStdHandle(STD_ERROR_HANDLE));
  if (!out && !err) return;
  std::atexit(restoreAtExit);
  SetConsoleCtrlHandler(restoreOnControl, TRUE);
}

}  // namespace regsecret::platform
