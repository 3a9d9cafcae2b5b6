/*
 * Turns the variables set by the host into the command words the user typed. GetInvocationContext
 * builds the context, or none for a direct call, and the string methods join its group, command
 * and subcommand names through buildInvocationString.
 */
#include "plugin/invocation_context.h"

#include "base/text.h"
#include "platform/environment.h"
#include "plugin/command_mapping.h"

namespace regsecret::plugin {

std::optional<InvocationContext> GetInvocationContext(const Env& env) {
  std::string group = env.Get("ZOL_CLI_INVOKED_GROUP");
  std::string command = env.Get("ZOL_CLI_INVOKED_COMMAND");
  // Either variable is enough for a context; a mapped source path alone is not.
  if (group.empty() && command.empty()) return std::nullopt;
  return InvocationContext(group, command, env.Get("ZOL_CLI_COMMAND_MAPPED_FROM"));
}

std::optional<InvocationContext> GetInvocationContext() { return GetInvocationContext(platform::ProcessEnv()); }

std::string buildInvocationString(const std::vector<std::string>& parts) {
  std::vector<std::string> kept;
  for (const std::string& part : parts) {
    if (!text::TrimSpace(part).empty()) kept.push_back(part);
  }
  return text::Join(kept, " ");
}

std::string InvocationContext::CLIInvocationString() const {
  return buildInvocationString({invokedGroup, invokedCommand});
}

std::string InvocationContext::CLIInvocationStringForCommand(const cli::Command& cmd) const {
  Result<std::vector<std::string>> names = hierarchyFromMappedCommandPath(sourceCommandPath, cmd);
  // If no names can be worked out from the source path, the caller gets the bare invocation and no
  // error.
  if (!names.ok()) return CLIInvocationString();
  std::vector<std::string> parts{CLIInvocationString()};
  parts.insert(parts.end(), names->begin(), names->end());
  return buildInvocationString(parts);
}

}  // namespace regsecret::plugin
