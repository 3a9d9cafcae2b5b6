#ifndef REGSECRET_PLATFORM_PASSWORD_INPUT_H_
#define REGSECRET_PLATFORM_PASSWORD_INPUT_H_

#include <functional>
#include <optional>

#include "base/result.h"
#include "base/secret_string.h"

namespace regsecret::platform {

// Reads one password line from the terminal on standard input: PasswordMode
// followed by ReadLine. This is what a password prompt calls.
Result<SecretString> ReadPasswordFromTerminal();

// Keeps the terminal on standard input in password mode for the object's
// lifetime: nothing typed is echoed and every byte is delivered as it is
// typed (no line editing by the terminal), while Ctrl+C still interrupts.
//
// The previous mode comes back when the object goes, whichever way the read
// ended, and also when SIGINT or SIGTERM (Ctrl+C, Ctrl+Break or closing the
// console on Windows) ends the process meanwhile: a termination hook restores
// it from a copy kept in static storage before the process dies by the signal.
//
// Only one may be active per process, and it belongs to one thread.
class PasswordMode {
 public:
  // Fails with the system's error when standard input is not a terminal
  // (a pipe or a file); nothing is read then.
  static Result<PasswordMode> Start();

  PasswordMode(PasswordMode&& other) noexcept;
  PasswordMode& operator=(PasswordMode&&) = delete;
  PasswordMode(const PasswordMode&) = delete;
  PasswordMode& operator=(const PasswordMode&) = delete;
  ~PasswordMode();

  // Reads up to the Enter key (which is not part of the password). Backspace
  // and DEL remove the last byte collected. End of input (Ctrl+D, or Ctrl+Z on
  // Windows) ends the line too, but before any byte it fails with "EOF".
  // Nothing is written, not even a line break.
  Result<SecretString> ReadLine();

 private:
  PasswordMode() = default;
  bool active_ = true;
};

// The line rules both platforms share. `next` gives one byte as typed, or
// nothing at the end of input.
using NextInputByte = std::function<Result<std::optional<char>>()>;
Result<SecretString> CollectPasswordLine(const NextInputByte& next);

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_PASSWORD_INPUT_H_
