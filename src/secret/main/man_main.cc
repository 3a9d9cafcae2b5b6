// Writes the manual pages of the plugin's commands (roff, section 1), made
// from the same command tree the executable runs: a build-time program of
// the release, not part of the plugin.
//
//   registry-secret-man DIR DATE     (DATE as the title lines show it: "December 2026")
#include <iostream>

#include "build_config.h"
#include "cli/doc_man.h"
#include "secret/main/registry_secret_plugin.h"

int main(int argc, char** argv) {
  using namespace regsecret;
  if (argc != 3) {
    std::cerr << "usage: registry-secret-man DIR DATE\n";
    return 2;
  }
  auto p = secretmain::NewRegistrySecretPlugin();
  if (!p.ok()) {
    std::cerr << "registry-secret-man: " << p.error().message() << "\n";
    return 1;
  }
  const cli::ManHeader header{argv[2], std::string("registry-secret ") + REGSECRET_PLUGIN_VERSION,
                              "registry-secret Manual"};
  Result<void> written = cli::GenManTree(*(*p)->Cmd, header, cli::DirectoryPageSink(argv[1]));
  if (!written.ok()) {
    std::cerr << "registry-secret-man: " << written.error().message() << "\n";
    return 1;
  }
  return 0;
}
