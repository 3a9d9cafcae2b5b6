#ifndef REGSECRET_SECRET_PKG_LIVENAMES_LIVE_NAMES_H_
#define REGSECRET_SECRET_PKG_LIVENAMES_LIVE_NAMES_H_

#include <chrono>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/result.h"
#include "secret/pkg/dornclient/dorn_client.h"

// Names from the cluster for shell completion: one connection and one list
// request that asks for the objects' metadata only, under a short deadline.
// Only names ever leave this module; a failure of any kind is an error value
// for the caller to drop, and nothing is printed.
namespace regsecret::livenames {

// How long a completion may wait for the cluster, connection included.
inline constexpr std::chrono::milliseconds kCompletionDeadline{1000};

// The Accept header of the list requests: the items' metadata alone (a
// PartialObjectMetadataList), or the plain list from a server that cannot.
inline constexpr char kMetadataListAccept[] =
    "application/json;as=PartialObjectMetadataList;g=meta.k8s.io;v=v1,application/json";

struct Options {
  std::string kubeconfig;  // as --kubeconfig: empty for the default files or in-cluster
  std::chrono::milliseconds deadline = kCompletionDeadline;
  dornclient::Connector connector = dornclient::DefaultConnector();
};

// The names of the registry Secrets (type kubernetes.io/dockerconfigjson)
// of the namespace, in the server's order.
Result<std::vector<std::string>> RegistrySecretNames(const Options& options, const std::string& ns,
                                                     const Env& env);
// The names of the cluster's namespaces, in the server's order.
Result<std::vector<std::string>> NamespaceNames(const Options& options, const Env& env);

// Whether a lookup was left running past its deadline. Its thread may still
// be inside the network libraries, so the process must then end without
// running exit-time teardown (after flushing its answer).
bool LookupAbandoned();

}  // namespace regsecret::livenames

#endif  // REGSECRET_SECRET_PKG_LIVENAMES_LIVE_NAMES_H_
