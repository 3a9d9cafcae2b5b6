#ifndef REGSECRET_KUBE_REST_CONFIG_LOADER_H_
#define REGSECRET_KUBE_REST_CONFIG_LOADER_H_

#include <string>

#include "base/env.h"
#include "base/result.h"
#include "kube/rest_config.h"

namespace regsecret::kube {

// Builds the REST configuration for a kubeconfig path (empty: the default
// files, KUBECONFIG or in-cluster) and a context (empty: the current one).
// Defined with the kubeconfig loader.
Result<RestConfig> LoadRestConfig(const std::string& kubeconfig_path, const std::string& context,
                                  const Env& env);

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_REST_CONFIG_LOADER_H_
