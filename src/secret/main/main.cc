#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/env.h"
#include "cli/complete.h"
#include "kube/discovery.h"
#include "kube/read_ahead.h"
#include "log/log.h"
#include "platform/cache_dir.h"
#include "platform/command_line.h"
#include "platform/console_mode.h"
#include "platform/environment.h"
#include "platform/quiet_streams.h"
#include "platform/terminal.h"
#include "secret/main/registry_secret_plugin.h"
#include "secret/pkg/commands/console_messages.h"
#include "secret/pkg/livenames/live_names.h"

namespace {

using namespace regsecret;

int run(const std::vector<std::string>& args, Console& io) {
  log::DefaultLogger();  // reads ZOL_CLI_LOG_LEVEL and warns on a bad value
  // What discovery told a run is kept for the next ones (per server).
  if (const std::string cache = platform::UserCacheDir(platform::ProcessEnv()); !cache.empty()) {
    kube::ProcessDiscoveryCache().KeepFilesIn(cache + "/registry-secret/discovery");
  }
  auto p = secretmain::NewRegistrySecretPlugin();
  if (!p.ok()) {
    commands::ConsoleMessages(io.out).Fatal({p.error().message(), "failed to create a new instance of the plugin"});
    return 1;
  }
  return (*p)->Execute(args, io).ok() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  platform::PrepareStandardStreams();
  platform::EnableConsoleEscapeSequences();
  Console io{std::cin, std::cout, std::cerr, platform::IsTerminal(platform::StdStream::kOut),
             platform::IsTerminal(platform::StdStream::kIn)};
  std::vector<std::string> args = platform::CommandLineArguments(argc, argv);
  // A completion request runs inside the user's shell while they type:
  // nothing may reach their terminal but its answer on standard output, and
  // nothing may wait for their input (a credential plugin's prompt).
  if (cli::IsCompletionRequest(args)) platform::QuietStandardStreams();
  int status = 1;
  try {
    status = run(args, io);
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << "\n";
  }
  std::cout.flush();
  // A request still under way on another thread (a completion's abandoned
  // lookup, a read sent ahead that was not needed) must not meet the
  // libraries' exit handlers: everything is written, the process just ends.
  if (livenames::LookupAbandoned() || kube::ProcessReadAhead().Busy()) {
    platform::RestoreConsoleModes();
    std::_Exit(status);
  }
  return status;
}
