/*
 * Builds a plugin's command tree from its descriptor and runs command lines against it. NewPlugin
 * fills in defaults, validates the descriptor, makes the root and hangs the built-in commands
 * below it. AddCommands then adds the plugin's own commands, and Execute spreads the target
 * annotations before it passes the arguments to the root.
 */
#include "plugin/plugin.h"

#include "platform/process.h"
#include "plugin/builtin_commands.h"
#include "plugin/help.h"

namespace regsecret::plugin {

std::int32_t& Verbosity() {
  static std::int32_t level = 0;
  return level;
}

std::string getPluginInvokedAs(const PluginDescriptor& descriptor) {
  std::string invoked_as = descriptor.Name;
  // There is no early exit, so a later entry with an empty source replaces an earlier one.
  for (const CommandMapEntry& entry : descriptor.CommandMap) {
    if (entry.SourceCommandPath.empty()) invoked_as = entry.DestinationCommandPath;
  }
  return invoked_as;
}

std::shared_ptr<cli::Command> newRootCmd(PluginDescriptor& descriptor) {
  auto root = std::make_shared<cli::Command>(descriptor.Name);
  root->short_desc = descriptor.Description;
  root->aliases = descriptor.Aliases;
  root->SetAnnotation(cli::kCommandDisplayNameAnnotation, getPluginInvokedAs(descriptor));
  root->disable_auto_gen_tag = true;
  root->usage_func = [](cli::Command& cmd) { return printHelp(cmd); };
  root->AddCommand(newDescribeCmd(descriptor.Description));
  root->AddCommand(newVersionCmd(descriptor.Version));
  root->AddCommand(newInfoCmd(descriptor));
  return root;
}

void propagateTargetAnnotation(cli::Command& cmd) {
  for (const auto& child : cmd.children()) {
    const std::string* target = cmd.Annotation("target");
    // The child is set before the recursion, so its own children see the inherited value. A child
    // with its own target keeps it and passes that one on.
    if (target != nullptr && child->Annotation("target") == nullptr) child->SetAnnotation("target", *target);
    propagateTargetAnnotation(*child);
  }
}

Result<std::unique_ptr<Plugin>> NewPlugin(PluginDescriptor& descriptor) {
  // Defaults come first, so validation sees the completed descriptor. They are written to the
  // caller's object, even when validation then fails.
  ApplyDefaultConfig(descriptor);
  if (auto valid = ValidatePlugin(descriptor); !valid.ok()) {
    return valid.error().Wrap("invalid PluginDescriptor specified");
  }
  auto plugin = std::make_unique<Plugin>();
  plugin->Cmd = newRootCmd(descriptor);
  plugin->Cmd->AddCommand(newLintCmd());
  plugin->Cmd->AddCommand(newGenDocsCmd(descriptor));
  plugin->Cmd->AddCommand(newPostInstallCmd(descriptor));
  plugin->Cmd->PersistentFlags().Int32(&Verbosity(), "verbose", "", 0,
                                       "Sets the log level between 0 to 9 for this command invocation.");
  return plugin;
}

void Plugin::AddCommands(std::initializer_list<std::shared_ptr<cli::Command>> commands) {
  for (const auto& cmd : commands) Cmd->AddCommand(cmd);
}

Result<void> Plugin::Execute(const std::vector<std::string>& args, Console& io) {
  if (platform::StartedFromDesktop()) {
    io.err << "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n" << std::flush;
    platform::SleepSeconds(5);
    return Error("started from the desktop");
  }
  // Done here and not in NewPlugin, because the plugin's own commands join the tree after
  // NewPlugin returns.
  propagateTargetAnnotation(*Cmd);
  return Cmd->Execute(args, io);
}

}  // namespace regsecret::plugin
