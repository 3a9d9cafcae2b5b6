/*
 * Answers lookups from a map, keeping an empty value distinct from an unset one.
 */
#include "base/env.h"

namespace regsecret {

std::optional<std::string> MapEnv::Lookup(std::string_view name) const {
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

}  // namespace regsecret
