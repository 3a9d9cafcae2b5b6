#include "secret/pkg/commands/registry.h"

namespace regsecret::commands {
namespace {

constexpr char kDeleteExample[] = R"(
   # Delete a registry secret
    registry secret delete test-secret)";

}  // namespace

std::shared_ptr<cli::Command> newDeleteCmd(RegistrySecretOptions& options) {
  auto cmd = std::make_shared<cli::Command>("delete SECRET_NAME");
  cmd->short_desc = "Deletes a v1/Secret resource";
  cmd->long_desc =
      "Deletes a v1/Secret resource of type kubernetes.io/dockerconfigjson and the associated SecretExport from "
      "the cluster";
  cmd->example = kDeleteExample;
  cmd->args = cli::ExactArgs(1);
  cmd->silence_usage = true;
  cmd->run = actionNotAvailable("delete");
  cmd->LocalFlags().Bool(&options.SkipPrompt, "yes", "y", false,
                         "Delete the registry secret without asking for confirmation, optional");
  return cmd;
}

}  // namespace regsecret::commands
