/*
 * Gives constant answers, so callers need no platform checks of their own.
 */
#include "platform/console_kind.h"

namespace regsecret::platform {

bool OnWindows() { return false; }

bool IsCygwinTerminal(StdStream) { return false; }

bool InWindowsTerminal(const Env&) { return false; }

}  // namespace regsecret::platform
