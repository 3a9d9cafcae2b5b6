#ifndef REGSECRET_KUBE_CLIENT_CONFIG_H_
#define REGSECRET_KUBE_CLIENT_CONFIG_H_

#include <functional>
#include <string>

#include "base/env.h"
#include "base/result.h"
#include "kube/in_cluster.h"
#include "kube/kubeconfig.h"
#include "kube/rest_config.h"

namespace regsecret::kube {

// The facts of the machine that choosing a configuration reads besides the
// environment; tests replace them.
struct ClientConfigOptions {
  InClusterPaths in_cluster;
  std::function<Result<std::string>()> current_user_home;  // default: the user database
};

// Chooses the REST configuration the way kubectl users expect.
//
// With a kubeconfig path only that file is read ("failed to load kubeconfig
// from <path>: ..."); `context`, when not empty, replaces its current
// context. Relative paths in the file are taken against the file's folder.
//
// Without a path, `context` is ignored: when KUBECONFIG is empty the pod's
// service account is tried first; then the files of KUBECONFIG (or the home
// kubeconfig) are merged, the first definition of each name winning, and the
// current context is built; an empty result falls back to the service
// account. A QPS of 0 becomes -1 (no client-side limit).
Result<RestConfig> GetKubeConfigForContext(const std::string& kubeconfig_path,
                                           const std::string& context, const Env& env);
Result<RestConfig> GetKubeConfigForContext(const std::string& kubeconfig_path,
                                           const std::string& context, const Env& env,
                                           const ClientConfigOptions& options);

// Validates the selected context of a parsed configuration (the named
// context, or the current one when `context` is empty) with its cluster and
// user, and turns it into a REST configuration. All rule violations are
// reported together: "invalid configuration: <e>" or "invalid
// configuration: [<e1>, <e2>]".
Result<RestConfig> RestConfigFromKubeConfig(const KubeConfig& config, const std::string& context);

// The error text for a configuration that holds nothing usable.
std::string EmptyConfigMessage();

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_CLIENT_CONFIG_H_
