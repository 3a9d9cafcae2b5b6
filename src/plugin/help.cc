/*
 * Builds the help text of a command as one string. printHelp puts the sections together, leaving
 * out aliases, examples, commands and flags when there are none. The usage line, command path and
 * alias list depend on the invocation context read from the environment: if it has a mapped source
 * path, they use the invocation text instead of the command's own path. Otherwise they fall back
 * on what the command says of itself.
 */
#include "plugin/help.h"

#include "base/text.h"
#include "component/colorable_tty.h"
#include "plugin/command_mapping.h"

namespace regsecret::plugin {
namespace {

// An empty source path counts as not mapped, just like a missing context.
bool isMapped(const std::optional<InvocationContext>& context) {
  return context.has_value() && !context->MappedSourceCommandPath().empty();
}

// The flag table without the spaces at its very end.
std::string flagTable(const cli::FlagSet& flags) {
  std::string table = flags.FlagUsages();
  size_t end = table.find_last_not_of(' ');
  // Only spaces are cut, so the line break that ends the last flag stays. A table that is empty or
  // all spaces gives an empty text.
  return end == std::string::npos ? "" : table.substr(0, end + 1);
}

bool hasVisible(const cli::FlagSet& flags) { return flags.HasAvailableFlags(); }

}  // namespace

std::string useLineEx(const cli::Command& cmd, const std::optional<InvocationContext>& context) {
  if (!isMapped(context)) return cmd.UseLine();
  Result<std::vector<std::string>> names = hierarchyFromMappedCommandPath(context->MappedSourceCommandPath(), cmd);
  // The command is neither the source nor below it, so no words can be added to the invocation.
  if (!names.ok()) return context->CLIInvocationString();
  if (!names->empty()) {
    // The last name is swapped for the full `use` to bring the arguments back: for source
    // "registry" and command add, "add" becomes "add SECRET_NAME".
    names->back() = cmd.use;
    return context->CLIInvocationString() + " " + text::Join(*names, " ");
  }
  // For the source itself just the text after the name is added. "add SECRET_NAME" leaves "
  // SECRET_NAME", whose leading space already separates it from the invocation.
  std::string arguments = cmd.use.substr(cmd.Name().size());
  return context->CLIInvocationString() + arguments;
}

std::string commandPathEx(const cli::Command& cmd, const std::optional<InvocationContext>& context) {
  if (isMapped(context)) return context->CLIInvocationString();
  return cmd.CommandPath();
}

std::string formatUsageHelpSection(cli::Command& cmd, const Env& env) {
  std::string out = component::Bold("Usage:") + "\n";
  if (cmd.Runnable()) {
    out += buildInvocationString({"  zol", useLineEx(cmd, GetInvocationContext(env))}) + "\n";
  }
  if (cmd.HasAvailableSubCommands()) {
    if (cmd.Runnable()) out += "\n";
    out += buildInvocationString({"  zol", commandPathEx(cmd, GetInvocationContext(env)), "[command]"}) + "\n";
  }
  return out;
}

std::string formatHelpFooter(cli::Command& cmd, const Env& env) {
  if (!cmd.HasAvailableSubCommands()) return "";
  // A path inside the documentation tree already starts with "zol ", so the lead leaves the word
  // out; a path such as "registry-secret registry" gets it here.
  std::string lead = text::HasPrefix(cmd.CommandPath(), "zol ") ? "Use \"" : "Use \"zol";
  return "\n" + buildInvocationString({lead, commandPathEx(cmd, GetInvocationContext(env)),
                                       "[command] --help\" for more information about a command."}) +
         "\n";
}

std::string aliasesWithMappedName(cli::Command& cmd, const Env& env) {
  std::vector<std::string> entries;
  // A display name takes precedence over the invoked name, even for a mapped command.
  if (const std::string* display = cmd.Annotation(cli::kCommandDisplayNameAnnotation)) {
    entries.push_back(*display);
  } else {
    std::optional<InvocationContext> context = GetInvocationContext(env);
    bool is_source = false;
    if (isMapped(context)) {
      Result<std::vector<std::string>> names =
          hierarchyFromMappedCommandPath(context->MappedSourceCommandPath(), cmd);
      // An empty list means that this command is the mapped source; commands below it were not
      // renamed and keep their own name.
      is_source = names.ok() && names->empty();
    }
    entries.push_back(is_source ? context->InvokedCommandName() : cmd.Name());
  }
  entries.insert(entries.end(), cmd.aliases.begin(), cmd.aliases.end());
  return text::Join(entries, ", ");
}

std::string printHelp(cli::Command& cmd, const Env& env) {
  std::string out = formatUsageHelpSection(cmd, env);
  if (!cmd.aliases.empty()) {
    out += "\n" + component::Bold("Aliases:") + "\n  " + aliasesWithMappedName(cmd, env) + "\n";
  }
  if (!cmd.example.empty()) out += "\n" + component::Bold("Examples:") + "\n  " + cmd.example + "\n";
  if (cmd.HasAvailableSubCommands()) {
    out += "\n" + component::Bold("Available Commands:") + "\n";
    int width = cmd.NamePadding();
    for (cli::Command* child : cmd.Commands()) {
      if (!child->IsAvailableCommand()) continue;
      out += "  " + component::Rpad(child->Name(), width) + " " + child->short_desc + "\n";
    }
  }
  cli::FlagSet local = cmd.NonInheritedFlags();
  if (hasVisible(local)) out += "\n" + component::Bold("Flags:") + "\n" + flagTable(local);
  cli::FlagSet inherited = cmd.InheritedFlags();
  if (hasVisible(inherited)) out += "\n" + component::Bold("Global Flags:") + "\n" + flagTable(inherited);
  if (cmd.HasHelpSubCommands()) {
    out += "\n" + component::Bold("Additional help topics:") + "\n";
    // Help topics are listed by full path, so they need the path's padding and not the name's.
    int width = cmd.CommandPathPadding();
    for (cli::Command* child : cmd.Commands()) {
      if (!child->IsAdditionalHelpTopicCommand()) continue;
      out += "  " + component::Rpad(child->CommandPath(), width) + " " + child->short_desc + "\n";
    }
  }
  out += formatHelpFooter(cmd, env);
  return out;
}

}  // namespace regsecret::plugin
