#include "secret/pkg/commands/registry.h"

namespace regsecret::commands {
namespace {

constexpr char kAddExample[] = R"(
    # Add a registry secret
     secret registry add test-secret --server projects.registry.example.com --username test-user --password-file test-file

    # Add a registry secret with 'export-to-all-namespaces' flag being set
     secret registry add test-secret --server projects.registry.example.com --username test-user --password test-password --export-to-all-namespaces)";

}  // namespace

std::shared_ptr<cli::Command> newAddCmd(RegistrySecretOptions& options) {
  auto cmd = std::make_shared<cli::Command>(
      "add SECRET_NAME --server REGISTRY_SERVER --username USERNAME --password PASSWORD");
  cmd->short_desc = "Creates a v1/Secret resource";
  cmd->long_desc =
      "Creates a v1/Secret resource of type kubernetes.io/dockerconfigjson. In case of specifying the "
      "--export-to-all-namespaces flag, a SecretExport resource will also get created.";
  cmd->example = kAddExample;
  cmd->args = cli::ExactArgs(1);
  cmd->silence_usage = true;
  cmd->run = actionNotAvailable("add");
  cli::FlagSet& f = cmd->LocalFlags();
  f.String(&options.Server, "server", "", "", "Private registry server FQDN");
  addCredentialFlags(f, options);
  f.Bool(&options.ExportToAllNamespaces, "export-to-all-namespaces", "", false,
         "Make the registry secret available across all namespaces (i.e. create SecretExport with toNamespace=*), "
         "optional");
  f.Bool(&options.SkipPrompt, "yes", "y", false,
         "In case the --export-to-all-namespaces flag was set, export the secret to all namespaces without asking "
         "for confirmation, optional");
  markFlagRequired(*cmd, "server");
  markFlagRequired(*cmd, "username");
  return cmd;
}

}  // namespace regsecret::commands
