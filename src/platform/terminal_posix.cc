/*
 * Tells whether a standard stream is a terminal by asking isatty about its fixed descriptor; an
 * unknown enum value gives false.
 */
#include <unistd.h>

#include "platform/terminal.h"

namespace regsecret::platform {

bool IsTerminal(StdStream stream) {
  switch (stream) {
    case StdStream::kIn:
      return isatty(STDIN_FILENO) == 1;
    case StdStream::kOut:
      return isatty(STDOUT_FILENO) == 1;
    case StdStream::kErr:
      return isatty(STDERR_FILENO) == 1;
  }
  return false;
}

}  // namespace regsecret::platform
