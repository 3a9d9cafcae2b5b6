// The whole plugin's command line: parsing and help rendering for any
// argument vector (the words are the input cut at NUL bytes), in-process,
// with captured streams, the availability check skipped and no cluster (the
// kubeconfig names a file that does not exist). Properties: a run ends with
// exit status 0 or 1 and never crashes or waits for input; a failed run
// says something; a password the run took from --password never appears in
// what the run writes (unless it also appears with another password in its
// place: a password that is also a command name).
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

// Where --password is given a value long enough to be told apart from
// other text, the position of the value and the value.
std::vector<std::pair<size_t, std::string>> passwords(const std::vector<std::string>& args) {
  std::vector<std::pair<size_t, std::string>> found;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--password" && i + 1 < args.size() && args[i + 1].size() >= 8) {
      found.emplace_back(i + 1, args[i + 1]);
    } else if (args[i].starts_with("--password=") && args[i].size() >= 19) {
      found.emplace_back(i, args[i]);
    }
  }
  return found;
}

struct Run {
  Result<void> result;
  std::string out, err;
  std::string password;  // what the run took as the --password value

  std::string all() const {
    return out + "\n" + err + "\n" + (result.ok() ? std::string() : result.error().message());
  }
};

Run run(const std::vector<std::string>& args) {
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
  Result<void> result = (*made)->Execute(args, io);
  return {std::move(result), out.str(), err.str(), options.PasswordInput.Reveal()};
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

  const Run ran = run(args);
  if (!ran.result.ok()) {
    fuzz::Check(!ran.out.empty() || !ran.err.empty(), "a failed run says something",
                ran.result.error().message());
  }
  // A password is never written: a value that shows up must show up as well
  // when another password of the same length stands in its place, unless
  // the run did not take that word as its password (the word after
  // --password was itself the value of a flag before it, say, and is then
  // echoed like any other word): with the stand-in, the run still holds the
  // password it held before.
  for (const auto& [position, value] : passwords(args)) {
    const std::string secret = value.starts_with("--password=") ? value.substr(11) : value;
    if (ran.all().find(secret) == std::string::npos) continue;
    std::vector<std::string> other = args;
    other[position] =
        value.substr(0, value.size() - secret.size()) + std::string(secret.size(), '\x01');
    const Run again = run(other);
    fuzz::Check(again.all().find(secret) != std::string::npos || again.password == ran.password,
                "a password is never written", secret);
  }
  return 0;
}
