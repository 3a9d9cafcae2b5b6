#ifndef REGSECRET_PLUGIN_PLUGIN_H_
#define REGSECRET_PLUGIN_PLUGIN_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/result.h"
#include "cli/command.h"
#include "plugin/descriptor.h"

namespace regsecret::plugin {

// A plugin executable's root: owns the command tree built from a descriptor.
class Plugin {
 public:
  std::shared_ptr<cli::Command> Cmd;

  // Adds the commands as children of the root, in the given order.
  void AddCommands(std::initializer_list<std::shared_ptr<cli::Command>> commands);
  // Runs the command line (the words after the program name).
  Result<void> Execute(const std::vector<std::string>& args, Console& io);
};

// Builds the plugin. The descriptor must outlive it: the runtime reads it
// again when `info`, `generate-docs` and `post-install` run.
Result<std::unique_ptr<Plugin>> NewPlugin(PluginDescriptor& descriptor);

// The verbosity bound to --verbose; accepted and shown, read by nothing else.
std::int32_t& Verbosity();

std::shared_ptr<cli::Command> newRootCmd(PluginDescriptor& descriptor);
// The root's display name: the destination of the last map entry with an
// empty source path, or the plugin name.
std::string getPluginInvokedAs(const PluginDescriptor& descriptor);
// Copies "target" annotations down the tree where a command has none.
void propagateTargetAnnotation(cli::Command& cmd);

}  // namespace regsecret::plugin

#endif  // REGSECRET_PLUGIN_PLUGIN_H_
