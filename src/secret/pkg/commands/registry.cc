/*
 * Assembles the `registry` command tree and holds the pieces its subcommands share: the credential
 * options with their completions, the per-run context and the confirmation step. The four
 * subcommand factories get the same options record by reference, so parsing a command line fills
 * the very object their actions read. When a subcommand runs, the hook on the parent first sends
 * the expected reads ahead, then checks that the export API is available.
 */
#include "secret/pkg/commands/registry.h"

#include "cli/complete.h"
#include "component/ask_for_confirmation.h"
#include "kube/read_ahead.h"
#include "platform/environment.h"
#include "secret/pkg/commands/availability_check.h"
#include "secret/pkg/commands/read_ahead_plan.h"
#include "secret/pkg/flags/persistent_flags.h"

namespace regsecret::commands {

// Call this after the flag is defined on the command: only local flags are searched, and a name
// that is not found is skipped without an error.
void markFlagRequired(cli::Command& cmd, const std::string& name) {
  if (auto flag = cmd.LocalFlags().Lookup(name))
    flag->annotations[cli::kRequiredFlagAnnotation] = {"true"};
}

void addCredentialFlags(cli::FlagSet& f, RegistrySecretOptions& options) {
  f.String(&options.Username, "username", "", "",
           "Username for authenticating to the private registry");
  f.Var(cli::SecretValue(&options.PasswordInput), "password", "",
        "Password for authenticating to the private registry");
  f.String(&options.PasswordFile, "password-file", "", "",
           "File containing the password for authenticating to the private registry");
  f.String(
      &options.PasswordEnvVar, "password-env-var", "", "",
      "Environment variable containing the password for authenticating to the private registry");
  f.Bool(&options.PasswordStdin, "password-stdin", "", false,
         "When provided, password for authenticating to the private registry would be taken from "
         "the standard input");
}

// Completions are looked up by flag name, so these keys must stay equal to the names registered in
// addCredentialFlags.
void addCredentialFlagCompletions(cli::Command& cmd) {
  cmd.flag_completions["password-file"] = cli::FileCompletion();
  cmd.flag_completions["password-env-var"] = completeEnvironmentVariableNames();
}

// options, output_format and kubeconfig are kept as references, so what they refer to must outlive
// the context. messages writes to the same output stream that io holds.
ActionContext::ActionContext(RegistrySecretOptions& options, const std::string& output_format,
                             cli::Command& cmd)
    : options(options),
      output_format(output_format),
      io(cmd.io()),
      messages(cmd.io().out),
      env(platform::ProcessEnv()),
      kubeconfig(flags::Persistent().KubeConfig) {}

Result<void> confirm(ActionContext& action, const std::string& question,
                     const std::string& aborted) {
  // The user may take their time: what was read before is read again after.
  kube::ProcessReadAhead().Forget();
  if (auto r = regsecret::component::AskForConfirmation(question, action.io); !r.ok()) {
    // Only a refusal gets the caller's text, and it keeps the kAborted kind so that callers can
    // still tell it from a failure to ask; other errors pass through unchanged.
    if (r.error().kind() == ErrorKind::kAborted) return Error(aborted, ErrorKind::kAborted);
    return r.error();
  }
  return {};
}

std::shared_ptr<cli::Command> NewRegistryCommand(RegistrySecretOptions& options,
                                                 std::string& output_format) {
  auto registry = std::make_shared<cli::Command>("registry");
  registry->short_desc = "Registry secret operations";
  registry->long_desc =
      "Add, list, delete or update a registry secret. Registry secrets enable the package and "
      "package repository "
      "consumers to authenticate to and pull images from private registries.";
  registry->valid_args = {"add", "list", "delete", "update"};
  registry->PersistentFlags().String(&options.Namespace, "namespace", "n", "default",
                                     "Target namespace for the registry secret, optional");
  registry->flag_completions["namespace"] = completeNamespaces();
  // The lambda reads options when a command runs, not when the tree is built, so the record must
  // outlive the tree. The reads go first so that the check's own request travels with them.
  // SendReadsAhead reports nothing back, so the check alone decides the hook's result.
  registry->persistent_pre_run = [&options](cli::Command& running, const cli::Args& args) {
    SendReadsAhead(running, args, options, flags::Persistent().KubeConfig, platform::ProcessEnv());
    return tarvoAvailabilityCheck(flags::Persistent().KubeConfig, options.Namespace, platform::ProcessEnv());
  };
  registry->AddCommand(newAddCmd(options, output_format));
  registry->AddCommand(newDeleteCmd(options, output_format));
  registry->AddCommand(newListCmd(options, output_format));
  registry->AddCommand(newUpdateCmd(options, output_format));
  return registry;
}

std::shared_ptr<cli::Command> RegistryCmd() {
  // Both objects are created on the first call and never freed, so the flags bound to them stay
  // valid until the process ends. output_format comes first because the tree is built around a
  // reference to it.
  static std::string* output_format = new std::string();
  static std::shared_ptr<cli::Command>* registry = new std::shared_ptr<cli::Command>(
      NewRegistryCommand(packagedatamodel::NewRegistrySecretOptions(), *output_format));
  return *registry;
}

}  // namespace regsecret::commands
