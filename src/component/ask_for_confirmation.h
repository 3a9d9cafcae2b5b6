#ifndef REGSECRET_COMPONENT_ASK_FOR_CONFIRMATION_H_
#define REGSECRET_COMPONENT_ASK_FOR_CONFIRMATION_H_

#include <string_view>

#include "base/console.h"
#include "base/result.h"

namespace regsecret::component {

// Asks a yes/no question: writes the message and " [y/N]: ", reads one line.
// Only "y" or "Y" count as yes; anything else, or no answer, is the error
// "aborted" (kind kAborted).
Result<void> AskForConfirmation(std::string_view message, Console& io);

}  // namespace regsecret::component

#endif  // REGSECRET_COMPONENT_ASK_FOR_CONFIRMATION_H_
