#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>

#include "platform/password_input.h"
#include "platform/signals.h"

namespace regsecret::platform {
namespace {

// The mode to go back to. Written before `armed` is set and read by the
// termination hook only while it is, so the hook needs no lock: tcsetattr
// is async-signal-safe.
struct termios saved_mode;
std::atomic<bool> armed{false};
std::atomic<bool> in_use{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void restoreOnTermination() {
  if (armed.load()) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
}

// As the system words it, starting lower case like our other messages.
Error systemError(int code) {
  std::string text = std::system_category().message(code);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return Error(text);
}

void setMode(const struct termios& mode) {
  while (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0 && errno == EINTR) {
  }
}

}  // namespace

Result<PasswordMode> PasswordMode::Start() {
  if (in_use.exchange(true)) return Error("the terminal is already in password mode");
  struct termios current {};
  if (tcgetattr(STDIN_FILENO, &current) != 0) {
    int code = errno;
    in_use.store(false);
    return systemError(code);
  }
  saved_mode = current;
  armed.store(true);
  InstallTerminationHook(restoreOnTermination);
  PasswordMode mode;  // from here on the destructor puts everything back

  // Non-canonical so that every byte arrives as typed and the erase keys reach
  // us; ISIG stays as it was, so Ctrl+C still interrupts.
  struct termios password = current;
  password.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON);
  password.c_cc[VMIN] = 1;
  password.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &password) != 0) return systemError(errno);
  return mode;
}

PasswordMode::PasswordMode(PasswordMode&& other) noexcept : active_(other.active_) {
  other.active_ = false;
}

PasswordMode::~PasswordMode() {
  if (!active_) return;
  // Restore before disarming: a signal in between then restores once more,
  // which is harmless, instead of not at all.
  setMode(saved_mode);
  armed.store(false);
  RemoveTerminationHook(restoreOnTermination);
  in_use.store(false);
}

Result<SecretString> PasswordMode::ReadLine() {
  // Without canonical mode the terminal no longer turns its end-of-file key
  // (Ctrl+D) into the end of input; we do.
  const cc_t eof = saved_mode.c_cc[VEOF];
  return CollectPasswordLine([eof]() -> Result<std::optional<char>> {
    char byte = 0;
    for (;;) {
      ssize_t n = read(STDIN_FILENO, &byte, 1);
      if (n == 1) break;
      if (n == 0) return std::optional<char>();
      if (errno != EINTR) return systemError(errno);
    }
    if (eof != _POSIX_VDISABLE && static_cast<cc_t>(byte) == eof) return std::optional<char>();
    return std::optional<char>(byte);
  });
}

}  // namespace regsecret::platform
