#ifndef REGSECRET_PLATFORM_USER_H_
#define REGSECRET_PLATFORM_USER_H_

#include <string>

#include "base/result.h"

namespace regsecret::platform {

// The home directory of the user running the process, taken from the user
// database (not from environment variables). An error when the user is unknown.
Result<std::string> CurrentUserHomeDir();

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_USER_H_
