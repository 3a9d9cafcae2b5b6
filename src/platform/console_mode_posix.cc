/*
 * Both functions are empty, so shared code can call them unconditionally.
 */
#include "platform/console_mode.h"

namespace regsecret::platform {

void EnableConsoleEscapeSequences() {}

void RestoreConsoleModes() {}

}  // namespace regsecret::platform
