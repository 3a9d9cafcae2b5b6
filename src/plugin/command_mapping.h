#ifndef REGSECRET_PLUGIN_COMMAND_MAPPING_H_
#define REGSECRET_PLUGIN_COMMAND_MAPPING_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/command.h"
#include "plugin/descriptor.h"

namespace regsecret::plugin {

using MatchFunc = std::function<bool(const cli::Command&, const std::string&)>;

// The words of a relative command path (split at runs of white space).
std::vector<std::string> hierarchyFromPath(const std::string& path);
// True when the command's name (not an alias) equals the name exactly.
bool matchOnCommandName(const cli::Command& cmd, const std::string& name);

struct FoundCommand {
  cli::Command* command = nullptr;
  cli::Command* parent = nullptr;
};
// Walks children in order of name; see the mapping rules for the result.
FoundCommand findSubCommandByHierarchy(cli::Command* start, const std::vector<std::string>& hierarchy,
                                       const MatchFunc& match);
// The names from the mapped source command down to `cmd` (empty when `cmd`
// is the source), or an error when `cmd` is not the source or below it.
Result<std::vector<std::string>> hierarchyFromMappedCommandPath(const std::string& mapped_path,
                                                                const cli::Command& cmd);
// The command a path names from the plugin root, by the framework's lookup.
cli::Command* getSourceCommandByPath(cli::Command* plugin_root, const std::string& path);
// Completes map entries in place from the commands they name.
void updateCommandLevelMapEntries(cli::Command& info_cmd, PluginDescriptor& descriptor);

// A copy of the command and its whole subtree (flags and annotations shared).
std::shared_ptr<cli::Command> deepCopy(const cli::Command& cmd);
// Replaces the command's children by copies of them.
void cloneChildCommands(cli::Command& cmd);
// Places a command copy in the documentation tree as the entry says.
void mapCommand(cli::Command* doc_root, std::shared_ptr<cli::Command> copy, const CommandMapEntry* entry);
// Builds the documentation tree: the plugin root plus its mapped copies.
void rebuildZolCommandTree(cli::Command* doc_root, std::shared_ptr<cli::Command> plugin_root,
                           PluginDescriptor& descriptor);

}  // namespace regsecret::plugin

#endif  // REGSECRET_PLUGIN_COMMAND_MAPPING_H_
