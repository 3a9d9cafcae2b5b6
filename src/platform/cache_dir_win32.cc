/*
 * Returns the value of LOCALAPPDATA as it stands, with nothing appended.
 */
#include "platform/cache_dir.h"

namespace regsecret::platform {

std::string UserCacheDir(const Env& env) { return env.Get("LOCALAPPDATA"); }

}  // namespace regsecret::platform
