/*
 * Builds a password from bytes pulled one at a time through a callback, and wraps a whole read in
 * password mode. The callback does the terminal work, so the line rules need no terminal.
 */
#include "platform/password_input.h"

#include <string>
#include <utility>

namespace regsecret::platform {
namespace {

constexpr char kBackspace = '\b';
// What most terminals send for the Backspace key.
constexpr char kDelete = '\x7f';

}  // namespace

Result<SecretString> CollectPasswordLine(const NextInputByte& next) {
  std::string line;
  for (;;) {
    Result<std::optional<char>> byte = next();
    if (!byte.ok()) return byte.error();
    if (!byte->has_value()) {
      if (line.empty()) return Error("EOF");
      return SecretString(std::move(line));
    }
    char c = **byte;
    if (c == '\n' || c == '\r') return SecretString(std::move(line));
    if (c == kBackspace || c == kDelete) {
      // Erasing on an empty line does nothing; pop_back on an empty string would be undefined.
      if (!line.empty()) line.pop_back();
      continue;
    }
    line += c;
  }
}

Result<SecretString> ReadPasswordFromTerminal() {
  Result<PasswordMode> mode = PasswordMode::Start();
  if (!mode.ok()) return mode.error();
  // The mode outlives the read, and its destructor then restores the terminal, on error too.
  return mode->ReadLine();
}

}  // namespace regsecret::platform
