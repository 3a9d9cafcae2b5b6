#ifndef REGSECRET_SECRET_PKG_PACKAGECLIENT_PACKAGE_CLIENT_H_
#define REGSECRET_SECRET_PKG_PACKAGECLIENT_PACKAGE_CLIENT_H_

#include <memory>
#include <string>

#include "base/env.h"
#include "base/result.h"
#include "exportapi/v1alpha1/secret_export.h"
#include "kube/corev1/secret.h"
#include "secret/pkg/dornclient/dorn_client.h"
#include "secret/pkg/packagedatamodel/registry_secret_options.h"

namespace regsecret::packageclient {

using packagedatamodel::RegistrySecretOptions;

// How a delete went. `found` is false only when the Secret did not exist;
// that is not an error. Any error comes with found = true.
struct DeleteResult {
  bool found = true;
  Result<void> status;
};

// The registry secret store: creates, changes, deletes and reads registry
// secrets and their SecretExports on behalf of the registry commands. Every
// operation reads the options record of the running command and never
// writes it. Writes of two objects are not transactional: a failure after
// the first write leaves it in place. Not safe across threads.
class PackageClient {
 public:
  virtual ~PackageClient() = default;

  virtual Result<void> AddRegistrySecret(const RegistrySecretOptions& options) = 0;
  virtual DeleteResult DeleteRegistrySecret(const RegistrySecretOptions& options) = 0;
  virtual Result<exportapi::v1alpha1::SecretExport> GetSecretExport(
      const RegistrySecretOptions& options) = 0;
  virtual Result<kube::corev1::SecretList> ListRegistrySecrets(
      const RegistrySecretOptions& options) = 0;
  virtual Result<exportapi::v1alpha1::SecretExportList> ListSecretExports(
      const RegistrySecretOptions& options) = 0;
  virtual Result<void> UpdateRegistrySecret(const RegistrySecretOptions& options) = 0;
  // ListRegistrySecrets one Secret at a time, for lists too large to keep:
  // the same request and the same error wrapping.
  virtual Result<void> VisitRegistrySecrets(const RegistrySecretOptions& options,
                                            const dornclient::SecretVisitor& visit) = 0;

  // Send ahead (kube::ReadAhead) the reads that UpdateRegistrySecret, or
  // ListSecretExports, will make with these options, when the cluster's
  // discovery is known already; the calls then take their answers.
  virtual void ReadAheadUpdate(const RegistrySecretOptions& /*options*/) {}
  virtual void ReadAheadSecretExports(const RegistrySecretOptions& /*options*/) {}
};

// A store on a connection opened for the kubeconfig path (empty: the
// default kubeconfig) and context (empty: the current one).
Result<std::unique_ptr<PackageClient>> NewPackageClientForContext(
    const std::string& kubeconfig_path, const std::string& context, const Env& env);
// The same on a connection built by `connector` (tests bring a fake transport).
Result<std::unique_ptr<PackageClient>> NewPackageClientForContext(
    const std::string& kubeconfig_path, const std::string& context, const Env& env,
    const dornclient::Connector& connector);
Result<std::unique_ptr<PackageClient>> NewPackageClient(const std::string& kubeconfig_path,
                                                        const Env& env);

}  // namespace regsecret::packageclient

#endif  // REGSECRET_SECRET_PKG_PACKAGECLIENT_PACKAGE_CLIENT_H_
