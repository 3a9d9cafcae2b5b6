/*
 * Decides whether a registry command may go on by listing SecretExports once and reading the
 * outcome. A successful list means the API is served, whether or not it holds items; a no-match
 * error means it is not, and other errors are passed up with context. The command-level check
 * turns these outcomes into success, a refusal naming the group and version, or a wrapped failure.
 */
#include "secret/pkg/commands/availability_check.h"

#include "exportapi/v1alpha1/register.h"
#include "secret/pkg/dornclient/dorn_client.h"

namespace regsecret::commands {

Result<bool> isTarvoAPIAvailable(const std::string& kubeconfig_path, const std::string& ns,
                                 const Env& env) {
  Result<std::unique_ptr<dornclient::Client>> client =
      dornclient::NewDornClient(kubeconfig_path, env);
  if (!client.ok()) {
    return client.error().Wrap("failed to initialize the cluster client, kubeconfigpath :" +
                               kubeconfig_path);
  }
  // With discovery known from an earlier run, its confirmation and the list
  // travel together; otherwise discovery's reads do.
  (*client)->ReadAheadSecretExports(ns);
  Result<exportapi::v1alpha1::SecretExportList> exports = (*client)->ListSecretExports(ns);
  if (exports.ok()) return true;
  // Tested before the wrap below, so that only a no-match becomes false; a forbidden list stays an
  // error and is not reported as a missing API.
  if (IsNoMatch(exports.error())) return false;
  return exports.error().Wrap("Unable list SecretExport, kubeconfigpath :" + kubeconfig_path +
                              " namespace :" + ns);
}

Result<void> tarvoAvailabilityCheck(const std::string& kubeconfig_path, const std::string& ns,
                                    const Env& env) {
  // Returns before a client is made, so a skipped check needs no usable kubeconfig.
  if (!env.Get("SKIP_TARVO_CHECK").empty()) return {};
  const std::string group(exportapi::v1alpha1::kGroupName);
  Result<bool> available = isTarvoAPIAvailable(kubeconfig_path, ns, env);
  if (!available.ok()) {
    return available.error().Wrap("failed to check for the availability of '" + group + "' API");
  }
  if (!*available) {
    return Error("secret plugin can not be used as '" + group + "/" +
                 std::string(exportapi::v1alpha1::kVersion) +
                 "' API is not available in the cluster");
  }
  return {};
}

}  // namespace regsecret::commands
