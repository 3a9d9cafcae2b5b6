#ifndef REGSECRET_PLUGIN_INVOCATION_CONTEXT_H_
#define REGSECRET_PLUGIN_INVOCATION_CONTEXT_H_

#include <optional>
#include <string>
#include <vector>

#include "base/env.h"
#include "cli/command.h"

namespace regsecret::plugin {

// How the host invoked the plugin, read from its environment: the group and
// command the user typed, and the plugin command path the host mapped there.
class InvocationContext {
 public:
  InvocationContext(std::string invoked_group, std::string invoked_command, std::string source_command_path)
      : invokedGroup(std::move(invoked_group)),
        invokedCommand(std::move(invoked_command)),
        sourceCommandPath(std::move(source_command_path)) {}

  // The words after the host's program name that reach the mapped command.
  std::string CLIInvocationString() const;
  const std::string& InvokedCommandName() const { return invokedCommand; }
  const std::string& MappedSourceCommandPath() const { return sourceCommandPath; }
  const std::string& InvokedGroupPath() const { return invokedGroup; }
  // The invocation string followed by the command's path below the mapped source.
  std::string CLIInvocationStringForCommand(const cli::Command& cmd) const;

 private:
  std::string invokedGroup;
  std::string invokedCommand;
  std::string sourceCommandPath;
};

// None when neither ZOL_CLI_INVOKED_GROUP nor ZOL_CLI_INVOKED_COMMAND is set:
// the plugin was invoked directly.
std::optional<InvocationContext> GetInvocationContext(const Env& env);
std::optional<InvocationContext> GetInvocationContext();

// The non-blank parts, unchanged, joined with single spaces.
std::string buildInvocationString(const std::vector<std::string>& parts);

}  // namespace regsecret::plugin

#endif  // REGSECRET_PLUGIN_INVOCATION_CONTEXT_H_
