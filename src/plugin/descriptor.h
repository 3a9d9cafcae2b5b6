#ifndef REGSECRET_PLUGIN_DESCRIPTOR_H_
#define REGSECRET_PLUGIN_DESCRIPTOR_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"

namespace regsecret::plugin {

// The host CLI's command group in which a plugin is listed, e.g. "Run".
using CmdGroup = std::string;
using PluginCompletionType = std::int64_t;
// An action that takes nothing and reports an error, or none on success.
using Hook = std::function<Result<void>()>;

// One rule placing a plugin command at another path of the host's tree.
struct CommandMapEntry {
  std::string SourceCommandPath;
  std::string DestinationCommandPath;
  std::string Overrides;
  std::string Description;
  std::vector<std::string> Aliases;
};

// The plugin's metadata, read by the runtime and printed by `info`.
struct PluginDescriptor {
  std::string Name;
  std::string Description;
  std::string Version;
  std::string BuildSHA;
  std::string Digest;
  CmdGroup Group;
  std::string DocURL;
  bool Hidden = false;
  PluginCompletionType CompletionType = 0;
  std::vector<std::string> CompletionArgs;
  std::string CompletionCommand;
  std::vector<std::string> Aliases;
  Hook PostInstallHook;
  std::map<std::string, bool> DefaultFeatureFlags;
  std::vector<CommandMapEntry> CommandMap;
};

// Fills defaults in place: a post-install hook that does nothing.
void ApplyDefaultConfig(PluginDescriptor& descriptor);
// Checks the descriptor; every failed rule adds one message, joined with "; ".
Result<void> ValidatePlugin(const PluginDescriptor& descriptor);
// Whether a text is a valid plugin version (v1, v1.2, v1.2.3-rc.1+build).
bool isValidVersion(const std::string& version);

}  // namespace regsecret::plugin

#endif  // REGSECRET_PLUGIN_DESCRIPTOR_H_
