#ifndef REGSECRET_PLUGIN_BUILTIN_COMMANDS_H_
#define REGSECRET_PLUGIN_BUILTIN_COMMANDS_H_

#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/doc_markdown.h"
#include "plugin/descriptor.h"

namespace regsecret::plugin {

// The hidden commands every plugin carries for the host CLI.
std::shared_ptr<cli::Command> newDescribeCmd(std::string description);
std::shared_ptr<cli::Command> newVersionCmd(std::string version);
std::shared_ptr<cli::Command> newInfoCmd(PluginDescriptor& descriptor);
std::shared_ptr<cli::Command> newPostInstallCmd(PluginDescriptor& descriptor);
std::shared_ptr<cli::Command> newGenDocsCmd(PluginDescriptor& descriptor);
std::shared_ptr<cli::Command> newLintCmd();

// The run action of `generate-docs`: checks the directory given by
// --docs-dir (empty means "docs/cli/commands") and writes the pages there.
cli::RunFunc getGenDocFn(PluginDescriptor& descriptor);
// The pages of the host's view of the plugin: the plugin root below a root
// "zol" and the command map's copies at their places, handed to the sink in
// order of writing. The plugin tree is left as it was.
Result<void> generatePluginDocs(cli::Command& plugin_root, PluginDescriptor& descriptor,
                                const cli::PageSink& sink);

std::string getPluginRuntimeVersion();
// The one-line JSON that `info` prints (without its line end).
std::string pluginInfoJSON(const PluginDescriptor& descriptor, const std::string& runtime_version,
                           const std::string& arch);

}  // namespace regsecret::plugin

#endif  // REGSECRET_PLUGIN_BUILTIN_COMMANDS_H_
