/*
 * Implements `registry add`: it checks the credentials, confirms any sharing beyond the secret's
 * own namespace with the user, then creates the registry secret, or updates it when the name is
 * taken. newAddCmd binds the flags to one options object, and each run wraps that object in an
 * ActionContext and hands it to registrySecretAdd, which fixes the order of the steps. Errors
 * travel back as Result values, and the first one ends the run. The namespace permission check and
 * the prompt both come before the first write, so a refusal there leaves the stored secret and its
 * export as they were.
 */
#include "kube/corev1/namespace.h"
#include "secret/pkg/commands/credentials.h"
#include "secret/pkg/commands/read_ahead_plan.h"
#include "secret/pkg/commands/registry.h"
#include "secret/pkg/commands/registry_cells.h"

namespace regsecret::commands {
namespace {

constexpr char kExportWarning[] =
    "Warning: By choosing --export-to-all-namespaces, given secret contents will be available to "
    "ALL users in ALL "
    "namespaces. Please ensure that included registry credentials allow only read-only access to "
    "the registry "
    "with minimal necessary scope.\n\n";
constexpr char kProceedQuestion[] = "Are you sure you want to proceed?";
constexpr char kCreationAborted[] = "creation of the secret got aborted";

constexpr char kAddExample[] = R"(
    # Add a registry secret
     secret registry add test-secret --server projects.registry.example.com --username test-user --password-file test-file

    # Add a registry secret with 'export-to-all-namespaces' flag being set
     secret registry add test-secret --server projects.registry.example.com --username test-user --password test-password --export-to-all-namespaces)";

// Lists every namespace of the cluster and drops the answer: a user who may
// not do that should not share a secret with all of them.
Result<void> checkNamespaceList(dornclient::Client& client) {
  kube::corev1::NamespaceList namespaces;
  return client.GetClient().List(namespaces);
}

// Warns, and asks unless --yes was given.
Result<void> issueWarningAndPromptUser(ActionContext& action, const std::string& warning) {
  action.messages.Warning({warning});
  // SkipPrompt drops the question but not the warning, so a --yes run still shows what is about to
  // be shared. When the user declines, the error from confirm goes up through the callers before
  // they write.
  if (!action.options.SkipPrompt) {
    if (auto r = confirm(action, kProceedQuestion, kCreationAborted); !r.ok()) return r;
  }
  action.messages.Info({"\n"});
  return {};
}

// A SecretExport of the same name shares whatever is stored under that name:
// the user is told how far before anything is written.
Result<void> checkSecretExportExists(ActionContext& action, packageclient::PackageClient& store,
                                     dornclient::Client& client) {
  Result<exportapi::v1alpha1::SecretExport> existing = store.GetSecretExport(action.options);
  if (!existing.ok()) {
    // No export of that name is the plain case and needs no question. Any other failure ends the
    // command, because it would leave open whether the secret is about to be shared.
    if (IsNotFound(existing.error())) return {};
    return existing.error();
  }
  // Comes ahead of the prompt, so a user who may not list namespaces gets the error and no
  // warning. --yes does not skip it.
  if (auto r = checkNamespaceList(client); !r.ok()) return r;
  std::string scope = exportsToAllNamespaces(*existing) ? "all namespaces" : "some namespaces";
  return issueWarningAndPromptUser(
      action,
      "Warning: SecretExport with the same name exists already, given secret contents will be "
      "available "
      "to " +
          scope +
          ". If you decide not to proceed, you can either delete the SecretExport or specify "
          "a different secret name.\n\n");
}

// True when the Secret does not exist yet. Its type is not looked at.
Result<bool> checkSecretExists(ActionContext& action, dornclient::Client& client) {
  kube::corev1::Secret secret;
  Result<void> found =
      client.GetClient().Get({action.options.Namespace, action.options.SecretName}, secret);
  // A successful read means the name is taken, hence false. Only NotFound counts as missing; a
  // forbidden or failed read is passed on, so it cannot be mistaken for a free name.
  if (found.ok()) return false;
  if (IsNotFound(found.error())) return true;
  return found.error();
}

// `add` of a name that exists already changes the stored secret instead.
Result<void> updateSecret(ActionContext& action, packageclient::PackageClient& store) {
  RegistrySecretOptions& o = action.options;
  // Set only when the flag was given. A plain `add` over an existing secret leaves the field
  // alone, and the SecretExport stays as it was.
  if (o.ExportToAllNamespaces) o.Export.ExportToAllNamespaces = true;
  Result<void> updated = whileSpinning(action, "Updating registry secret '" + o.SecretName + "'...",
                                       [&] { return store.UpdateRegistrySecret(o); });
  if (!updated.ok()) return updated;
  action.messages.Infof("\n Updated registry secret '%s' in namespace '%s'",
                        {o.SecretName, o.Namespace});
  if (o.ExportToAllNamespaces) {
    action.messages.Infof(" Exported registry secret '%s' to all namespaces", {o.SecretName});
  }
  return {};
}

}  // namespace

Result<void> registrySecretAdd(ActionContext& action, const cli::Args& args) {
  RegistrySecretOptions& o = action.options;
  // The index holds because newAddCmd demands one argument through ExactArgs(1); another caller
  // has to keep to that.
  o.SecretName = args[0];
  if (auto r = fetchAndValidateSecretCredentials(o, action.io, action.env); !r.ok()) return r;
  auto store = packageclient::NewPackageClient(action.kubeconfig, action.env);
  if (!store.ok()) return store.error();
  auto client = dornclient::NewDornClient(action.kubeconfig, action.env);
  if (!client.ok()) return client.error();
  // The reads below do not depend on each other: sent together.
  SendAddReads(**client, o, o.SecretName);

  // With the flag the existing export is not looked up: the result is all namespaces either way,
  // and one warning covers it.
  if (o.ExportToAllNamespaces) {
    if (auto r = checkNamespaceList(**client); !r.ok()) return r;
    if (auto r = issueWarningAndPromptUser(action, kExportWarning); !r.ok()) return r;
  } else if (auto r = checkSecretExportExists(action, **store, **client); !r.ok()) {
    return r;
  }

  Result<bool> missing = checkSecretExists(action, **client);
  if (!missing.ok()) return missing.error();
  // The user has already answered by now, so the update does not ask again. It can still fail, for
  // example when --server differs from the registry in the stored secret.
  if (!*missing) return updateSecret(action, **store);

  Result<void> added = whileSpinning(action, "Adding registry secret '" + o.SecretName + "'...",
                                     [&] { return (*store)->AddRegistrySecret(o); });
  if (!added.ok()) return added;
  action.messages.Infof("\n Added registry secret '%s' into namespace '%s'",
                        {o.SecretName, o.Namespace});
  if (o.ExportToAllNamespaces) {
    action.messages.Infof(" Exported registry secret '%s' to all namespaces", {o.SecretName});
  }
  return {};
}

std::shared_ptr<cli::Command> newAddCmd(RegistrySecretOptions& options,
                                        const std::string& output_format) {
  auto cmd = std::make_shared<cli::Command>(
      "add SECRET_NAME --server REGISTRY_SERVER --username USERNAME --password PASSWORD");
  cmd->short_desc = "Creates a v1/Secret resource";
  cmd->long_desc =
      "Creates a v1/Secret resource of type kubernetes.io/dockerconfigjson. In case of specifying "
      "the "
      "--export-to-all-namespaces flag, a SecretExport resource will also get created.";
  cmd->example = kAddExample;
  cmd->args = cli::ExactArgs(1);
  cmd->silence_usage = true;
  // The closure keeps references, so options and output_format must outlive the command. The flags
  // below write into the same options object that the run reads.
  cmd->run = [&options, &output_format](cli::Command& self, const cli::Args& args) {
    ActionContext action(options, output_format, self);
    return registrySecretAdd(action, args);
  };
  cli::FlagSet& f = cmd->LocalFlags();
  f.String(&options.Server, "server", "", "", "Private registry server FQDN");
  addCredentialFlags(f, options);
  f.Bool(&options.ExportToAllNamespaces, "export-to-all-namespaces", "", false,
         "Make the registry secret available across all namespaces (i.e. create SecretExport with "
         "toNamespace=*), "
         "optional");
  f.Bool(&options.SkipPrompt, "yes", "y", false,
         "In case the --export-to-all-namespaces flag was set, export the secret to all namespaces "
         "without asking "
         "for confirmation, optional");
  addCredentialFlagCompletions(*cmd);
  // No password flag is marked, since the password may come from one of several flags and that
  // choice is checked during the run. The mark only asks for the flag to be present: an empty
  // --server value is refused separately.
  markFlagRequired(*cmd, "server");
  markFlagRequired(*cmd, "username");
  return cmd;
}

}  // namespace regsecret::commands
