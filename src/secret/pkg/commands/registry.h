#ifndef REGSECRET_SECRET_PKG_COMMANDS_REGISTRY_H_
#define REGSECRET_SECRET_PKG_COMMANDS_REGISTRY_H_

#include <memory>
#include <string>

#include "cli/command.h"
#include "secret/pkg/packagedatamodel/registry_secret_options.h"

namespace regsecret::commands {

using packagedatamodel::RegistrySecretOptions;

// Builds the `registry` command with `add`, `delete`, `list` and `update`,
// every option bound to `options` (and `--output` of list to `output_format`).
std::shared_ptr<cli::Command> NewRegistryCommand(RegistrySecretOptions& options, std::string& output_format);

// The process-wide tree, bound to the process-wide options record.
std::shared_ptr<cli::Command> RegistryCmd();

std::shared_ptr<cli::Command> newAddCmd(RegistrySecretOptions& options);
std::shared_ptr<cli::Command> newDeleteCmd(RegistrySecretOptions& options);
std::shared_ptr<cli::Command> newListCmd(RegistrySecretOptions& options, std::string& output_format);
std::shared_ptr<cli::Command> newUpdateCmd(RegistrySecretOptions& options);

// Marks a flag of the command as required.
void markFlagRequired(cli::Command& cmd, const std::string& name);
// The user name and password options that `add` and `update` share.
void addCredentialFlags(cli::FlagSet& flags, RegistrySecretOptions& options);
// The action of a command whose cluster operation is not in this build yet.
cli::RunFunc actionNotAvailable(const std::string& command);

}  // namespace regsecret::commands

#endif  // REGSECRET_SECRET_PKG_COMMANDS_REGISTRY_H_
