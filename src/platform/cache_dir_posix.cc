#include "platform/cache_dir.h"

namespace regsecret::platform {

std::string UserCacheDir(const Env& env) {
  // Only an absolute XDG_CACHE_HOME counts, as the XDG rules say.
  const std::string xdg = env.Get("XDG_CACHE_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  const std::string home = env.Get("HOME");
  if (home.empty()) return "";
  return home + "/.cache";
}

}  // namespace regsecret::platform
