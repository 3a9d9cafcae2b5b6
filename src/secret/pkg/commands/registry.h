#ifndef REGSECRET_SECRET_PKG_COMMANDS_REGISTRY_H_
#define REGSECRET_SECRET_PKG_COMMANDS_REGISTRY_H_

#include <memory>
#include <string>

#include "base/console.h"
#include "base/env.h"
#include "cli/command.h"
#include "secret/pkg/commands/component/output_writer_spinner.h"
#include "secret/pkg/commands/console_messages.h"
#include "secret/pkg/dornclient/dorn_client.h"
#include "secret/pkg/packageclient/package_client.h"
#include "secret/pkg/packagedatamodel/registry_secret_options.h"

namespace regsecret::commands {

using packagedatamodel::RegistrySecretOptions;

// Builds the `registry` command with `add`, `delete`, `list` and `update`,
// every option bound to `options` (and `--output` of list to `output_format`).
std::shared_ptr<cli::Command> NewRegistryCommand(RegistrySecretOptions& options,
                                                 std::string& output_format);

// The process-wide tree, bound to the process-wide options record.
std::shared_ptr<cli::Command> RegistryCmd();

std::shared_ptr<cli::Command> newAddCmd(RegistrySecretOptions& options,
                                        const std::string& output_format);
std::shared_ptr<cli::Command> newDeleteCmd(RegistrySecretOptions& options,
                                           const std::string& output_format);
std::shared_ptr<cli::Command> newListCmd(RegistrySecretOptions& options,
                                         std::string& output_format);
std::shared_ptr<cli::Command> newUpdateCmd(RegistrySecretOptions& options,
                                           const std::string& output_format);

// Marks a flag of the command as required.
void markFlagRequired(cli::Command& cmd, const std::string& name);
// The user name and password options that `add` and `update` share.
void addCredentialFlags(cli::FlagSet& flags, RegistrySecretOptions& options);

// Shell completion hooks (cli/complete.h). Names come from the cluster of
// the --kubeconfig typed so far; secret names from the namespace typed so
// far (or "default"), for the first argument only.
cli::CompletionFunc completeRegistrySecretNames(RegistrySecretOptions& options);
cli::CompletionFunc completeNamespaces();
cli::CompletionFunc completeEnvironmentVariableNames();
// The value completions of the password options `add` and `update` share.
void addCredentialFlagCompletions(cli::Command& cmd);

// What one run of a registry subcommand works with: the options record, the
// console of the run and its messages, the environment and the kubeconfig
// path. Made when the action starts, after option parsing.
struct ActionContext {
  ActionContext(RegistrySecretOptions& options, const std::string& output_format,
                cli::Command& cmd);

  RegistrySecretOptions& options;
  const std::string& output_format;
  Console& io;
  ConsoleMessages messages;
  const Env& env;
  const std::string& kubeconfig;
};

Result<void> registrySecretAdd(ActionContext& action, const cli::Args& args);
Result<void> registrySecretUpdate(ActionContext& action, const cli::Args& args);
Result<void> registrySecretDelete(ActionContext& action, const cli::Args& args);
Result<void> registrySecretList(ActionContext& action, const cli::Args& args);

// Runs `change` (a store call) while the spinner turns with `text`. The
// spinner is stopped before anything else is written, so that no redraw
// lands on a result line and the cursor is back whatever happened.
template <typename Change>
auto whileSpinning(ActionContext& action, const std::string& text, Change&& change) {
  auto writer =
      component::NewOutputWriterWithSpinner(action.io.out, action.output_format, text, true, {});
  auto outcome = change();
  writer->StopSpinner();
  return outcome;
}

// The answer given to AskForConfirmation was not yes: fails with `aborted`.
Result<void> confirm(ActionContext& action, const std::string& question,
                     const std::string& aborted);

}  // namespace regsecret::commands

#endif  // REGSECRET_SECRET_PKG_COMMANDS_REGISTRY_H_
