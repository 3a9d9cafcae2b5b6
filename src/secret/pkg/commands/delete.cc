/*
 * Deletes one named registry secret. newDeleteCmd builds the command, and its run callback wraps
 * the shared options in an ActionContext for registrySecretDelete. That function opens the client,
 * asks for confirmation, deletes behind a spinner and reports the outcome.
 */
#include "secret/pkg/commands/registry.h"

namespace regsecret::commands {
namespace {

constexpr char kDeleteExample[] = R"(
   # Delete a registry secret
    registry secret delete test-secret)";

}  // namespace

Result<void> registrySecretDelete(ActionContext& action, const cli::Args& args) {
  RegistrySecretOptions& o = action.options;
  // ExactArgs(1) on the command makes args[0] exist. The name goes into the shared options because
  // the delete call receives nothing else.
  o.SecretName = args[0];
  auto store = packageclient::NewPackageClient(action.kubeconfig, action.env);
  if (!store.ok()) return store.error();
  // The client is opened before this question, so a kubeconfig that cannot be used fails without
  // asking the user anything.
  if (!o.SkipPrompt) {
    if (auto r = confirm(action,
                         "Deleting registry secret '" + o.SecretName + "' from namespace '" +
                             o.Namespace + "'. Are you sure?",
                         "deletion of the secret got aborted");
        !r.ok()) {
      return r;
    }
  }
  packageclient::DeleteResult deleted =
      whileSpinning(action, "Deleting registry secret '" + o.SecretName + "'...",
                    [&] { return (*store)->DeleteRegistrySecret(o); });
  // A missing secret ends in a warning and success, so repeating a delete does not fail.
  if (!deleted.found) {
    action.messages.Warningf("\n registry secret '%s' does not exist in namespace '%s'",
                             {o.SecretName, o.Namespace});
    return {};
  }
  if (!deleted.status.ok()) return deleted.status;
  action.messages.Infof("\n Deleted registry secret '%s' from namespace '%s'",
                        {o.SecretName, o.Namespace});
  return {};
}

std::shared_ptr<cli::Command> newDeleteCmd(RegistrySecretOptions& options,
                                           const std::string& output_format) {
  auto cmd = std::make_shared<cli::Command>("delete SECRET_NAME");
  cmd->short_desc = "Deletes a v1/Secret resource";
  cmd->long_desc =
      "Deletes a v1/Secret resource of type kubernetes.io/dockerconfigjson and the associated "
      "SecretExport from "
      "the cluster";
  cmd->example = kDeleteExample;
  cmd->args = cli::ExactArgs(1);
  cmd->silence_usage = true;
  // The callback keeps references, so options and output_format must outlive the command.
  cmd->run = [&options, &output_format](cli::Command& self, const cli::Args& args) {
    ActionContext action(options, output_format, self);
    return registrySecretDelete(action, args);
  };
  cmd->LocalFlags().Bool(&options.SkipPrompt, "yes", "y", false,
                         "Delete the registry secret without asking for confirmation, optional");
  cmd->valid_args_function = completeRegistrySecretNames(options);
  return cmd;
}

}  // namespace regsecret::commands
