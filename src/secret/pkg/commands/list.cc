#include <chrono>
#include <map>
#include <optional>

#include "cli/complete.h"
#include "secret/pkg/commands/component/output_writer_spinner.h"
#include "secret/pkg/commands/registry.h"
#include "secret/pkg/commands/registry_cells.h"

namespace regsecret::commands {
namespace {

constexpr char kListExample[] = R"(
   # List registry secrets across all namespaces
    registry secret list -A

   # List registry secrets from specified namespace
    registry secret list -n test-ns

   # List registry secrets in json output format
    registry secret list -n test-ns -o json)";

// What a row needs of one registry secret; kept instead of the Secret so
// that a long list costs no more than its rows.
struct listedSecret {
  std::string name;
  std::string registry;
  std::string age;
  std::string ns;
};

// The EXPORTED cell of each exported name: the last SecretExport of that
// name, in any namespace, decides.
std::map<std::string, std::string> exportedByName(
    const exportapi::v1alpha1::SecretExportList& exports) {
  std::map<std::string, std::string> exported;
  for (const exportapi::v1alpha1::SecretExport& e : exports.Items) {
    exported[e.ObjectMeta.Name] =
        exportsToAllNamespaces(e) ? "to all namespaces" : "to some namespaces";
  }
  return exported;
}

}  // namespace

Result<void> registrySecretList(ActionContext& action, const cli::Args&) {
  RegistrySecretOptions& o = action.options;
  auto store = packageclient::NewPackageClient(action.kubeconfig, action.env);
  if (!store.ok()) return store.error();
  std::vector<std::string> headers = {"NAME", "REGISTRY", "EXPORTED", "AGE"};
  if (o.AllNamespaces) {
    o.Namespace.clear();
    headers.push_back("NAMESPACE");
  }
  auto writer = component::NewOutputWriterWithSpinner(
      action.io.out, action.output_format, "Retrieving registry secrets...", true, headers);
  // Every way out stops the spinner first: the cursor comes back and no
  // redraw lands on the error line.
  auto fail = [&writer](const Error& error) -> Result<void> {
    writer->StopSpinner();
    return error;
  };

  // The exports travel while the Secrets are read (across all namespaces the
  // check's answer, of one namespace, is not the one needed).
  (*store)->ReadAheadSecretExports(o);
  const auto now = std::chrono::system_clock::now();
  std::vector<listedSecret> secrets;
  std::optional<Error> unreadable;  // a payload that does not decode
  Result<void> listed =
      (*store)->VisitRegistrySecrets(o, [&](kube::corev1::Secret&& secret) -> Result<void> {
        Result<std::string> registry = getRegistryValue(secret);
        if (!registry.ok()) {
          unreadable = registry.error();
          return registry.error();
        }
        secrets.push_back({std::move(secret.ObjectMeta.Name), std::move(registry).value(),
                           ageSince(secret.ObjectMeta.CreationTimestamp, now),
                           std::move(secret.ObjectMeta.Namespace)});
        return {};
      });
  if (!listed.ok() && !unreadable) return fail(listed.error());

  Result<exportapi::v1alpha1::SecretExportList> exports = (*store)->ListSecretExports(o);
  if (!exports.ok()) return fail(exports.error());
  if (unreadable) return fail(*unreadable);

  const std::map<std::string, std::string> exported = exportedByName(*exports);
  *exports = {};  // only the EXPORTED texts are needed from here on
  for (listedSecret& s : secrets) {
    auto e = exported.find(s.name);
    regsecret::component::Row row = {std::move(s.name), std::move(s.registry),
                                     e == exported.end() ? "not exported" : e->second,
                                     std::move(s.age)};
    if (o.AllNamespaces) row.emplace_back(std::move(s.ns));
    writer->AddRow(std::move(row));
  }
  // The rows own the texts now: the list's own storage goes back before rendering.
  std::vector<listedSecret>().swap(secrets);
  writer->Render();
  return {};
}

std::shared_ptr<cli::Command> newListCmd(RegistrySecretOptions& options,
                                         std::string& output_format) {
  auto cmd = std::make_shared<cli::Command>("list");
  cmd->short_desc = "Lists all v1/Secrets";
  cmd->long_desc =
      "Lists all v1/Secret of type kubernetes.io/dockerconfigjson and checks for the associated "
      "SecretExport with "
      "the same name";
  cmd->example = kListExample;
  cmd->args = cli::NoArgs();
  cmd->silence_usage = true;
  cmd->run = [&options, &output_format](cli::Command& self, const cli::Args& args) {
    ActionContext action(options, output_format, self);
    return registrySecretList(action, args);
  };
  cmd->LocalFlags().Bool(&options.AllNamespaces, "all-namespaces", "A", false,
                         "If present, list registry secrets across all namespaces, optional");
  cmd->LocalFlags().String(&output_format, "output", "o", "",
                           "Output format (yaml|json|table), optional");
  cmd->flag_completions["output"] = cli::FixedCompletion({"table", "listtable", "json", "yaml"});
  return cmd;
}

}  // namespace regsecret::commands
