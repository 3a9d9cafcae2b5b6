#include "secret/pkg/commands/read_ahead_plan.h"

#include <ostream>
#include <streambuf>

#include "kube/corev1/namespace.h"
#include "kube/corev1/secret.h"
#include "secret/pkg/commands/console_messages.h"
#include "secret/pkg/commands/credentials.h"
#include "secret/pkg/dornclient/dorn_client.h"

namespace regsecret::commands {
namespace {

using packagedatamodel::RegistrySecretOptions;

// Whether the command's own checks of its options pass, as it makes them
// before its first read, without asking or printing anything. A password
// to be typed means a question first: nothing is read ahead of it.
bool optionsPass(const std::string& command, const cli::Args& args,
                 const RegistrySecretOptions& options, const Env& env) {
  if (args.size() != 1 || options.PasswordStdin) return false;
  struct Discard : std::streambuf {
    int overflow(int c) override { return c; }
  } discard;
  std::ostream nowhere(&discard);
  ConsoleMessages messages(nowhere);
  auto no_terminal = []() -> Result<SecretString> { return Error("no terminal"); };
  RegistrySecretOptions copy = options;
  if (command == "add") {
    if (options.Server.empty() || options.Username.empty()) return false;  // required options
    return fetchAndValidateSecretCredentials(copy, messages, env, no_terminal).ok();
  }
  Result<SecretString> password = extractPassword(copy, messages, env, no_terminal);
  if (!password.ok()) return false;
  const std::optional<bool>& export_choice = options.Export.ExportToAllNamespaces;
  if (options.Username.empty() && password->empty() && !export_choice.has_value()) return false;
  return !export_choice.has_value() || options.SkipPrompt;  // else a question comes first
}

}  // namespace

void SendAddReads(dornclient::Client& client, const RegistrySecretOptions& options,
                  const std::string& secret) {
  kube::Client& generic = client.GetClient();
  if (options.ExportToAllNamespaces) {
    generic.ReadAheadList<kube::corev1::NamespaceList>();
    // The question about the export comes before the Secret is looked at.
    if (!options.SkipPrompt) return;
  } else {
    client.ReadAheadSecretExport(secret, options.Namespace);
  }
  generic.ReadAheadGet<kube::corev1::Secret>({options.Namespace, secret});
}

void SendReadsAhead(const cli::Command& command, const cli::Args& args,
                    const RegistrySecretOptions& options, const std::string& kubeconfig,
                    const Env& env) {
  const std::string name = command.Name();
  const bool check = env.Get("SKIP_TARVO_CHECK").empty();
  const bool reads = name == "list" || ((name == "add" || name == "update") &&
                                        optionsPass(name, args, options, env));
  if (!check && !reads) return;
  Result<std::unique_ptr<dornclient::Client>> opened = dornclient::NewDornClient(kubeconfig, env);
  if (!opened.ok()) return;
  dornclient::Client& client = **opened;
  kube::Client& generic = client.GetClient();
  // The check lists the exports of --namespace (also for list -A).
  if (check) client.ReadAheadSecretExports(options.Namespace);
  if (!reads) return;
  // Nothing kept from an earlier run: discovery first, then the reads; none
  // when the export API is not served (the check stops the command).
  if (!client.KnowsDiscovery()) {
    client.Discover();
    if (!client.KnowsDiscovery()) return;
    if (check) client.ReadAheadSecretExports(options.Namespace);
  }
  const std::string& ns = options.Namespace;
  const std::string& secret = args.empty() ? "" : args[0];
  if (name == "list") {
    const std::string listed = options.AllNamespaces ? "" : ns;
    client.ReadAheadSecretExports(listed);
    client.ReadAheadRegistrySecrets(listed);
  } else if (name == "add") {
    SendAddReads(client, options, secret);
  } else if (name == "update") {
    generic.ReadAheadGet<kube::corev1::Secret>({ns, secret});
    if (options.Export.ExportToAllNamespaces == true) client.ReadAheadSecretExport(secret, ns);
  }
}

}  // namespace regsecret::commands
