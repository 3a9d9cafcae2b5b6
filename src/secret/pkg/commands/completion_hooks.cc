// What the registry commands offer to shell completion: names of registry
// secrets and namespaces from the cluster, names of environment variables.
// Never a value: not of a Secret, not of a variable.

#include <algorithm>

#include "cli/complete.h"
#include "platform/environment.h"
#include "platform/quiet_streams.h"
#include "secret/pkg/commands/registry.h"
#include "secret/pkg/flags/persistent_flags.h"
#include "secret/pkg/livenames/live_names.h"

namespace regsecret::commands {
namespace {

livenames::Options liveOptions() {
  livenames::Options options;
  options.kubeconfig = flags::Persistent().KubeConfig;
  return options;
}

cli::Completions names(Result<std::vector<std::string>> found) {
  if (!found.ok()) return {{}, cli::kCompletionNoFiles};
  return {std::move(found).value(), cli::kCompletionNoFiles};
}

}  // namespace

cli::CompletionFunc completeRegistrySecretNames(RegistrySecretOptions& options) {
  return [&options](cli::Command&, const cli::Args& args, const std::string&) {
    if (!args.empty()) return cli::Completions{{}, cli::kCompletionNoFiles};
    return names(livenames::RegistrySecretNames(liveOptions(), options.Namespace, platform::ProcessEnv()));
  };
}

cli::CompletionFunc completeNamespaces() {
  return [](cli::Command&, const cli::Args&, const std::string&) {
    return names(livenames::NamespaceNames(liveOptions(), platform::ProcessEnv()));
  };
}

cli::CompletionFunc completeEnvironmentVariableNames() {
  return [](cli::Command&, const cli::Args&, const std::string&) {
    std::vector<std::string> variables = platform::EnvironmentVariableNames();
    std::sort(variables.begin(), variables.end());
    return cli::Completions{std::move(variables), cli::kCompletionNoFiles};
  };
}

}  // namespace regsecret::commands
