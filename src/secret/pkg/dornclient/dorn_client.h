#ifndef REGSECRET_SECRET_PKG_DORNCLIENT_DORN_CLIENT_H_
#define REGSECRET_SECRET_PKG_DORNCLIENT_DORN_CLIENT_H_

#include <functional>
#include <memory>
#include <string>

#include "base/env.h"
#include "base/result.h"
#include "exportapi/v1alpha1/secret_export.h"
#include "kube/client.h"
#include "kube/corev1/secret.h"
#include "kube/discovery.h"
#include "kube/rest_config.h"
#include "kube/transport.h"

namespace regsecret::dornclient {

// Called once per registry secret while a list answer is read, in the order
// of the answer. The Secret carries at least its name, namespace, creation
// time stamp, type and data; members the plugin does not model may be left
// out. An error stops the walk and is returned by the caller.
using SecretVisitor = std::function<Result<void>(kube::corev1::Secret&&)>;

// The plugin's connection to one cluster: the generic cluster client, and
// three reads of registry secrets and exports. The reads return the cluster
// client's errors unchanged (not found and no-match stay testable); callers
// add their own context. Not safe across threads.
class Client {
 public:
  virtual ~Client() = default;

  // The generic client, for reads and writes of any registered kind.
  virtual kube::Client& GetClient() = 0;
  // The SecretExport `name` in `ns`.
  virtual Result<exportapi::v1alpha1::SecretExport> GetSecretExport(const std::string& name,
                                                                    const std::string& ns) = 0;
  // The Secrets of type kubernetes.io/dockerconfigjson in `ns`, or in every
  // namespace when `ns` is empty, in the order the API server gives them.
  virtual Result<kube::corev1::SecretList> ListRegistrySecrets(const std::string& ns) = 0;
  // Every SecretExport in `ns`, or in every namespace when `ns` is empty,
  // for reading: members the record does not model may be left out, and
  // metadata.managedFields always is.
  virtual Result<exportapi::v1alpha1::SecretExportList> ListSecretExports(
      const std::string& ns) = 0;
  // The same request as ListRegistrySecrets, with each Secret handed to
  // `visit` as it is read instead of all of them kept in a list.
  virtual Result<void> VisitRegistrySecrets(const std::string& ns, const SecretVisitor& visit) = 0;

  // Send ahead (kube::ReadAhead) the reads of GetSecretExport and
  // ListSecretExports with these arguments, when the cluster's discovery is
  // known already; the calls then take their answers. Otherwise nothing.
  virtual void ReadAheadSecretExport(const std::string& /*name*/, const std::string& /*ns*/) {}
  virtual void ReadAheadSecretExports(const std::string& /*ns*/) {}
  // ... and the read of VisitRegistrySecrets, whose answer is never held whole.
  virtual void ReadAheadRegistrySecrets(const std::string& /*ns*/) {}
  // Whether the resources of Secrets and SecretExports are known without
  // asking the cluster (from an earlier run); Discover finds them now.
  virtual bool KnowsDiscovery() { return false; }
  virtual void Discover() {}
};

// The REST configuration for a kubeconfig path (empty: the default
// kubeconfig files or the in-cluster configuration) and a context (empty:
// the file's current context).
Result<kube::RestConfig> GetKubeConfigForContext(const std::string& kubeconfig_path,
                                                 const std::string& context, const Env& env);

// What building a connection takes from outside. Tests swap in a fake
// transport and a discovery cache of their own.
struct Connector {
  std::function<Result<kube::RestConfig>(const std::string& kubeconfig_path,
                                         const std::string& context, const Env& env)>
      load_config;
  std::function<Result<std::shared_ptr<kube::Transport>>(const kube::RestConfig&)> new_transport;
  kube::DiscoveryCache* discovery = nullptr;  // null: the one of the process
};

// The real configuration loader and HTTP transport.
Connector DefaultConnector();

// Opens a connection for a kubeconfig path and context. Sends nothing: the
// first request goes out with the first call on the Client.
Result<std::unique_ptr<Client>> NewDornClientForContext(const std::string& kubeconfig_path,
                                                        const std::string& context, const Env& env,
                                                        const Connector& connector);
Result<std::unique_ptr<Client>> NewDornClientForContext(const std::string& kubeconfig_path,
                                                        const std::string& context, const Env& env);
// NewDornClientForContext with the kubeconfig's current context.
Result<std::unique_ptr<Client>> NewDornClient(const std::string& kubeconfig_path, const Env& env);

}  // namespace regsecret::dornclient

#endif  // REGSECRET_SECRET_PKG_DORNCLIENT_DORN_CLIENT_H_
