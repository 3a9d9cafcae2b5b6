#ifndef REGSECRET_SECRET_PKG_FLAGS_PERSISTENT_FLAGS_H_
#define REGSECRET_SECRET_PKG_FLAGS_PERSISTENT_FLAGS_H_

#include <string>

#include "plugin/plugin.h"

namespace regsecret::flags {

// The options every command of the plugin accepts: the kubeconfig path.
struct PersistentFlags {
  std::string KubeConfig;  // empty: find the kubeconfig the default way

  // Registers --kubeconfig on the plugin's root command.
  void Set(plugin::Plugin& p);
};

// The process-wide values.
PersistentFlags& Persistent();

}  // namespace regsecret::flags

#endif  // REGSECRET_SECRET_PKG_FLAGS_PERSISTENT_FLAGS_H_
