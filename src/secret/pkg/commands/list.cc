#include "secret/pkg/commands/registry.h"

namespace regsecret::commands {
namespace {

constexpr char kListExample[] = R"(
   # List registry secrets across all namespaces
    registry secret list -A

   # List registry secrets from specified namespace
    registry secret list -n test-ns

   # List registry secrets in json output format
    registry secret list -n test-ns -o json)";

}  // namespace

std::shared_ptr<cli::Command> newListCmd(RegistrySecretOptions& options, std::string& output_format) {
  auto cmd = std::make_shared<cli::Command>("list");
  cmd->short_desc = "Lists all v1/Secrets";
  cmd->long_desc =
      "Lists all v1/Secret of type kubernetes.io/dockerconfigjson and checks for the associated SecretExport with "
      "the same name";
  cmd->example = kListExample;
  cmd->args = cli::NoArgs();
  cmd->silence_usage = true;
  cmd->run = actionNotAvailable("list");
  cmd->LocalFlags().Bool(&options.AllNamespaces, "all-namespaces", "A", false,
                         "If present, list registry secrets across all namespaces, optional");
  cmd->LocalFlags().String(&output_format, "output", "o", "", "Output format (yaml|json|table), optional");
  return cmd;
}

}  // namespace regsecret::commands
