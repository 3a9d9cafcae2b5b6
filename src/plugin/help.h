#ifndef REGSECRET_PLUGIN_HELP_H_
#define REGSECRET_PLUGIN_HELP_H_

#include <optional>
#include <string>

#include "base/env.h"
#include "cli/command.h"
#include "platform/environment.h"
#include "plugin/invocation_context.h"

namespace regsecret::plugin {

// The usage text of any command in the host CLI's layout: command lines as
// typed at the host ("  zol ..."), bold section titles, mapped names when the
// host invoked the plugin through a command mapping.
std::string printHelp(cli::Command& cmd, const Env& env = platform::ProcessEnv());

std::string formatUsageHelpSection(cli::Command& cmd, const Env& env = platform::ProcessEnv());
std::string formatHelpFooter(cli::Command& cmd, const Env& env = platform::ProcessEnv());
std::string aliasesWithMappedName(cli::Command& cmd, const Env& env = platform::ProcessEnv());
std::string useLineEx(const cli::Command& cmd, const std::optional<InvocationContext>& context);
std::string commandPathEx(const cli::Command& cmd, const std::optional<InvocationContext>& context);

}  // namespace regsecret::plugin

#endif  // REGSECRET_PLUGIN_HELP_H_
