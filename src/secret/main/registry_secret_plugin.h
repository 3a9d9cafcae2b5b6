#ifndef REGSECRET_SECRET_MAIN_REGISTRY_SECRET_PLUGIN_H_
#define REGSECRET_SECRET_MAIN_REGISTRY_SECRET_PLUGIN_H_

#include <memory>

#include "base/result.h"
#include "plugin/plugin.h"

namespace regsecret::secretmain {

// The registry-secret plugin as the executable runs it: its descriptor (with
// the build's version and revision), the persistent --kubeconfig option and
// the registry command tree. Made once; the tree lives until exit.
Result<std::unique_ptr<plugin::Plugin>> NewRegistrySecretPlugin();

}  // namespace regsecret::secretmain

#endif  // REGSECRET_SECRET_MAIN_REGISTRY_SECRET_PLUGIN_H_
