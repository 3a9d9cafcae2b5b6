#ifndef REGSECRET_KUBE_IN_CLUSTER_H_
#define REGSECRET_KUBE_IN_CLUSTER_H_

#include <string>

#include "base/env.h"
#include "base/result.h"
#include "kube/rest_config.h"

namespace regsecret::kube {

// Where a pod finds its service-account credentials. Tests point these at
// temporary files.
struct InClusterPaths {
  std::string token_file = "/var/run/secrets/kubernetes.io/serviceaccount/token";
  std::string ca_file = "/var/run/secrets/kubernetes.io/serviceaccount/ca.crt";
};

// Whether KUBERNETES_SERVICE_HOST and KUBERNETES_SERVICE_PORT are set and the
// token file exists and is not a folder.
bool InClusterPossible(const Env& env, const InClusterPaths& paths);

// The configuration of a pod's service account: https://host:port (an IPv6
// host in brackets), the token file, and the CA file when it holds
// certificates (the system roots otherwise).
Result<RestConfig> InClusterConfig(const Env& env, const InClusterPaths& paths);

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_IN_CLUSTER_H_
