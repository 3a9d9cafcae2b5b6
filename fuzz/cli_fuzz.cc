// The whole plugin's command line: parsing and help rendering for any
// argument vector (the words are the input cut at NUL bytes), in-process,
// with captured streams, the availability check skipped and no cluster (the
// kubeconfig names a file that does not exist). Properties: a run ends with
// exit status 0 or 1 and never crashes or waits for input; a failed run
// says something; a password given with --password never appears in what
// the run writes.
//
// The tree is built anew for every input and the process-wide values it
// binds are reset, so that one input cannot change how the next one runs.
// Words holding "/" or ".." are left out: paths stay inside a scratch
// folder (generate-docs writes where it is told).

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "fuzz/fuzz_support.h"
#include "plugin/plugin.h"
#include "secret/pkg/commands/registry.h"
#include "secret/pkg/flags/persistent_flags.h"
#include "secret/pkg/packagedatamodel/registry_secret_options.h"

using namespace regsecret;

namespace {

plugin::PluginDescriptor descriptor() {
  plugin::PluginDescriptor d;
  d.Name = "registry-secret";
  d.Description = "Registry secret management";
  d.Version = "v3.6.3";
  d.BuildSHA = "fuzz";
  d.Group = "Run";
  return d;
}

// Values given to --password, long enough to be told apart from other text
// and given nowhere else on the line.
std::vector<std::string> passwords(const std::vector<std::string>& args) {
  std::vector<std::string> found;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string value;
    if (args[i] == "--password" && i + 1 < args.size()) {
      value = args[i + 1];
    } else if (args[i].starts_with("--password=")) {
      value = args[i].substr(11);
    } else {
      continue;
    }
    if (value.size() < 8) continue;
    size_t uses = 0;
    for (const std::string& arg : args) uses += arg.find(value) != std::string::npos;
    if (uses == 1) found.push_back(value);
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A scratch folder for the working directory and home; no cluster.
  char pattern[] = "/tmp/regsecret-fuzz-cli-XXXXXX";
  const char* scratch = mkdtemp(pattern);
  if (scratch == nullptr || chdir(scratch) != 0) std::abort();
  setenv("HOME", scratch, 1);
  setenv("KUBECONFIG", (std::string(scratch) + "/no-such-kubeconfig").c_str(), 1);
  setenv("SKIP_TARVO_CHECK", "true", 1);
  unsetenv("KUBERNETES_SERVICE_HOST");
  unsetenv("ZOL_CLI_LOG_LEVEL");
  setenv("NO_COLOR", "1", 1);
  // Nothing may wait for the terminal: the password prompt reads standard
  // input, and a spinner turns only on a terminal.
  const int null = open("/dev/null", O_RDWR);
  if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::vector<std::string> args = fuzz::Split(fuzz::Bytes(data, size), '\0');
  if (args.size() > 32) return 0;
  for (const std::string& arg : args) {
    if (arg.find('/') != std::string::npos || arg.find("..") != std::string::npos) return 0;
  }

  flags::Persistent().KubeConfig.clear();
  plugin::Verbosity() = 0;
  plugin::PluginDescriptor d = descriptor();
  packagedatamodel::RegistrySecretOptions options;
  std::string output_format;
  auto made = plugin::NewPlugin(d);
  fuzz::Check(made.ok(), "the plugin builds");
  flags::Persistent().Set(**made);
  (*made)->AddCommands({commands::NewRegistryCommand(options, output_format)});

  std::istringstream in;
  std::ostringstream out, err;
  Console io{in, out, err};
  const Result<void> ran = (*made)->Execute(args, io);
  if (!ran.ok()) {
    fuzz::Check(!out.str().empty() || !err.str().empty(), "a failed run says something",
                ran.error().message());
  }
  for (const std::string& password : passwords(args)) {
    const bool leaked = out.str().find(password) != std::string::npos ||
                        err.str().find(password) != std::string::npos ||
                        (!ran.ok() && ran.error().message().find(password) != std::string::npos);
    fuzz::Check(!leaked, "a password is never written", password);
  }
  return 0;
}
