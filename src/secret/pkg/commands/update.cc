/*
 * Defines the command that updates a registry secret and carries out its run. Flag parsing fills
 * the shared options, then the run closure wraps them in an ActionContext and hands over to
 * registrySecretUpdate. That function settles the password, refuses an update that changes
 * nothing, and warns and asks when an export choice was made. Only then does it build the client
 * and send the update. The export choice has three states, unset, true and false, and unset leaves
 * the SecretExport as it is.
 */
#include "cli/complete.h"
#include "secret/pkg/commands/credentials.h"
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

constexpr char kExportOnWarning[] =
    "Warning: By specifying --export-to-all-namespaces as true, given secret contents will be "
    "available to ALL "
    "users in ALL namespaces. Please ensure that included registry credentials allow only "
    "read-only access to the "
    "registry with minimal necessary scope.\n";
constexpr char kUnexportWarning[] =
    "Warning: By specifying --export-to-all-namespaces as false, the secret contents will get "
    "unexported from ALL "
    "namespaces in which it was previously available to.\n";

}  // namespace

// Everything that can be refused without the cluster comes before the client is built, so a
// missing change or a declined prompt leaves the stored Secret and export untouched. The first
// error is returned as it is.
Result<void> registrySecretUpdate(ActionContext& action, const cli::Args& args) {
  RegistrySecretOptions& o = action.options;
  o.SecretName = args[0];
  // The password may come from a source other than --password, such as a file, so it is resolved
  // before the check for changes below. Otherwise an update given only --password-file would look
  // empty.
  Result<SecretString> password = extractPassword(o, action.io, action.env);
  if (!password.ok()) return password.error();
  o.Password = std::move(password).value();
  const std::optional<bool>& export_choice = o.Export.ExportToAllNamespaces;
  // The test is whether an export choice was made, not what it is:
  // --export-to-all-namespaces=false on its own is a change and passes.
  if (o.Username.empty() && o.Password.empty() && !export_choice.has_value()) {
    return Error(
        "no changes made in the registry secret, as neither of username, password or "
        "export-to-all-namespaces "
        "flag options were provided");
  }

  if (export_choice.has_value()) {
    action.messages.Warning({*export_choice ? kExportOnWarning : kUnexportWarning});
    // --yes skips only the question. The warning above and the line break below are printed either
    // way.
    if (!o.SkipPrompt) {
      if (auto r = confirm(action, "Are you sure you want to proceed?",
                           "update of the secret got aborted");
          !r.ok()) {
        return r;
      }
    }
    action.messages.Info({"\n"});
  }

  auto store = packageclient::NewPackageClient(action.kubeconfig, action.env);
  if (!store.ok()) return store.error();
  (*store)->ReadAheadUpdate(o);
  Result<void> updated = whileSpinning(action, "Updating registry secret '" + o.SecretName + "'...",
                                       [&] { return (*store)->UpdateRegistrySecret(o); });
  // The update's own result comes back through whileSpinning, so a failure leaves here before any
  // of the success messages.
  if (!updated.ok()) return updated;
  action.messages.Infof("\n Updated registry secret '%s' in namespace '%s'",
                        {o.SecretName, o.Namespace});
  // An unset choice equals neither true nor false, so an update of credentials alone prints no
  // line about exports.
  if (export_choice == true) {
    action.messages.Infof(" Exported registry secret '%s' to all namespaces", {o.SecretName});
  } else if (export_choice == false) {
    action.messages.Infof(" Unexported registry secret '%s' from all namespaces", {o.SecretName});
  }
  return {};
}

// The command keeps references to both parameters, in its run closure and its flags, so they must
// outlive it. The closure reads them when the command runs, by which time parsing has filled them.
std::shared_ptr<cli::Command> newUpdateCmd(RegistrySecretOptions& options,
                                           const std::string& output_format) {
  auto cmd =
      std::make_shared<cli::Command>("update SECRET_NAME --username USERNAME --password PASSWORD");
  cmd->short_desc = "Updates the v1/Secret resource";
  cmd->long_desc =
      "Updates the v1/Secret resource of type kubernetes.io/dockerconfigjson. In case of "
      "specifying the "
      "--export-to-all-namespaces flag, the SecretExport resource will also get updated. "
      "Otherwise, there will be "
      "no changes in the SecretExport resource.";
  cmd->example = kUpdateExample;
  // registrySecretUpdate reads args[0] without a check and relies on this rule.
  cmd->args = cli::ExactArgs(1);
  cmd->silence_usage = true;
  cmd->run = [&options, &output_format](cli::Command& self, const cli::Args& args) {
    ActionContext action(options, output_format, self);
    return registrySecretUpdate(action, args);
  };
  cli::FlagSet& f = cmd->LocalFlags();
  addCredentialFlags(f, options);
  f.Bool(&options.SkipPrompt, "yes", "y", false,
         "In case the --export-to-all-namespaces flag was provided, export/un-export of the secret "
         "will be performed "
         "without asking for confirmation, optional");
  // Shared ownership would free the record's member: alias it instead.
  std::shared_ptr<cli::Value> export_value(std::shared_ptr<cli::Value>(), &options.Export);
  cli::Flag& exp = f.Var(
      export_value, "export-to-all-namespaces", "",
      "If set to true, the secret gets available across all namespaces. If set to false, the "
      "secret "
      "will get unexported from ALL namespaces in which it was previously exported to. In case of "
      "not specifying this flag, no changes will be made in the existing SecretExport resource. "
      "optional");
  // The bare flag, as in "--export-to-all-namespaces -y", counts as true, and "=false" asks for
  // the unexport.
  exp.no_opt_def_value = "true";
  cmd->valid_args_function = completeRegistrySecretNames(options);
  addCredentialFlagCompletions(*cmd);
  cmd->flag_completions["export-to-all-namespaces"] = cli::FixedCompletion({"true", "false"});
  return cmd;
}

}  // namespace regsecret::commands
