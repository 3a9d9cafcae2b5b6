#include "secret/pkg/commands/registry.h"

namespace regsecret::commands {
namespace {

constexpr char kUpdateExample[] = R"(
   # Update a registry secret. There will be no changes in the associated SecretExport resource
    registry secret update test-secret --username test-user --password-file test-file

   # Update a registry secret with 'export-to-all-namespaces' flag being set
    registry secret update test-secret --username test-user --password test-password --export-to-all-namespaces

   # Update a registry secret with 'export-to-all-namespaces' flag being clear. In this case, the associated SecretExport resource will get deleted
    registry secret update test-secret --username test-user --password test-password --export-to-all-namespaces=false)";

}  // namespace

std::shared_ptr<cli::Command> newUpdateCmd(RegistrySecretOptions& options) {
  auto cmd = std::make_shared<cli::Command>("update SECRET_NAME --username USERNAME --password PASSWORD");
  cmd->short_desc = "Updates the v1/Secret resource";
  cmd->long_desc =
      "Updates the v1/Secret resource of type kubernetes.io/dockerconfigjson. In case of specifying the "
      "--export-to-all-namespaces flag, the SecretExport resource will also get updated. Otherwise, there will be "
      "no changes in the SecretExport resource.";
  cmd->example = kUpdateExample;
  cmd->args = cli::ExactArgs(1);
  cmd->silence_usage = true;
  cmd->run = actionNotAvailable("update");
  cli::FlagSet& f = cmd->LocalFlags();
  addCredentialFlags(f, options);
  f.Bool(&options.SkipPrompt, "yes", "y", false,
         "In case the --export-to-all-namespaces flag was provided, export/un-export of the secret will be performed "
         "without asking for confirmation, optional");
  // Shared ownership would free the record's member: alias it instead.
  std::shared_ptr<cli::Value> export_value(std::shared_ptr<cli::Value>(), &options.Export);
  cli::Flag& exp = f.Var(export_value, "export-to-all-namespaces", "",
                         "If set to true, the secret gets available across all namespaces. If set to false, the secret "
                         "will get unexported from ALL namespaces in which it was previously exported to. In case of "
                         "not specifying this flag, no changes will be made in the existing SecretExport resource. "
                         "optional");
  exp.no_opt_def_value = "true";
  return cmd;
}

}  // namespace regsecret::commands
