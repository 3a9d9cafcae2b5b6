#ifndef REGSECRET_PLATFORM_ENVIRONMENT_H_
#define REGSECRET_PLATFORM_ENVIRONMENT_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/env.h"

namespace regsecret::platform {

// The value of the process's environment variable in UTF-8, or nothing when
// it is unset. On Windows it is read in UTF-16 and converted (the C runtime's
// copy is in the ANSI code page); names compare without regard to case there.
std::optional<std::string> EnvironmentValue(std::string_view name);

// The environment of this process as an Env (EnvironmentValue for every
// lookup). Lives until exit.
const Env& ProcessEnv();

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_ENVIRONMENT_H_
