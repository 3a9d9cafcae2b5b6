#ifndef REGSECRET_PLATFORM_CACHE_DIR_H_
#define REGSECRET_PLATFORM_CACHE_DIR_H_

#include <string>

#include "base/env.h"

namespace regsecret::platform {

// The folder where this user's programs keep data they can make again: on
// POSIX $XDG_CACHE_HOME, else $HOME/.cache; on Windows %LOCALAPPDATA%. Empty
// when the environment names none (the caller then keeps nothing).
std::string UserCacheDir(const Env& env);

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_CACHE_DIR_H_
