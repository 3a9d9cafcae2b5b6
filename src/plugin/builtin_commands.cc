#include "plugin/builtin_commands.h"

#include "base/json_text.h"
#include "build_config.h"
#include "plugin/command_mapping.h"

namespace regsecret::plugin {
namespace {

std::string jsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + JSONQuote(items[i]);
  return out + "]";
}

std::string binaryArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#else
  return "unknown";
#endif
}

// A command whose action does not exist in this build yet: it says so
// instead of pretending to succeed.
cli::RunFunc notAvailable(std::string what) {
  return [what](cli::Command&, const cli::Args&) -> Result<void> {
    return Error(what + " is not available in this build yet");
  };
}

}  // namespace

std::string getPluginRuntimeVersion() { return REGSECRET_PLUGIN_RUNTIME_VERSION; }

std::string pluginInfoJSON(const PluginDescriptor& d, const std::string& runtime_version, const std::string& arch) {
  std::string out = "{";
  out += "\"name\":" + JSONQuote(d.Name);
  out += ",\"description\":" + JSONQuote(d.Description);
  out += ",\"version\":" + JSONQuote(d.Version);
  out += ",\"buildSHA\":" + JSONQuote(d.BuildSHA);
  out += ",\"digest\":" + JSONQuote(d.Digest);
  out += ",\"group\":" + JSONQuote(d.Group);
  out += ",\"docURL\":" + JSONQuote(d.DocURL);
  if (d.Hidden) out += ",\"hidden\":true";
  out += ",\"completionType\":" + std::to_string(d.CompletionType);
  if (!d.CompletionArgs.empty()) out += ",\"completionArgs\":" + jsonList(d.CompletionArgs);
  if (!d.CompletionCommand.empty()) out += ",\"completionCmd\":" + JSONQuote(d.CompletionCommand);
  if (!d.Aliases.empty()) out += ",\"aliases\":" + jsonList(d.Aliases);
  if (!d.DefaultFeatureFlags.empty()) {
    out += ",\"defaultFeatureFlags\":{";
    bool first = true;
    for (const auto& [name, on] : d.DefaultFeatureFlags) {
      out += (first ? "" : ",") + JSONQuote(name) + ":" + (on ? "true" : "false");
      first = false;
    }
    out += "}";
  }
  if (!d.CommandMap.empty()) {
    out += ",\"commandMap\":[";
    for (size_t i = 0; i < d.CommandMap.size(); ++i) {
      const CommandMapEntry& e = d.CommandMap[i];
      out += (i ? ",{" : "{");
      out += "\"srcPath\":" + JSONQuote(e.SourceCommandPath);
      out += ",\"dstPath\":" + JSONQuote(e.DestinationCommandPath);
      out += ",\"overrides\":" + JSONQuote(e.Overrides);
      out += ",\"description\":" + JSONQuote(e.Description);
      if (!e.Aliases.empty()) out += ",\"aliases\":" + jsonList(e.Aliases);
      out += "}";
    }
    out += "]";
  }
  out += ",\"pluginRuntimeVersion\":" + JSONQuote(runtime_version);
  out += ",\"binaryArch\":" + JSONQuote(arch);
  return out + "}";
}

std::shared_ptr<cli::Command> newDescribeCmd(std::string description) {
  auto cmd = std::make_shared<cli::Command>("describe");
  cmd->short_desc = "Describes the plugin";
  cmd->hidden = true;
  cmd->run = [description](cli::Command& self, const cli::Args&) -> Result<void> {
    self.io().out << description << "\n";
    return {};
  };
  return cmd;
}

std::shared_ptr<cli::Command> newVersionCmd(std::string version) {
  auto cmd = std::make_shared<cli::Command>("version");
  cmd->short_desc = "Version the plugin";
  cmd->hidden = true;
  cmd->run = [version](cli::Command& self, const cli::Args&) -> Result<void> {
    self.io().out << version << "\n";
    return {};
  };
  return cmd;
}

std::shared_ptr<cli::Command> newInfoCmd(PluginDescriptor& descriptor) {
  auto cmd = std::make_shared<cli::Command>("info");
  cmd->short_desc = "Plugin info";
  cmd->hidden = true;
  cmd->run = [&descriptor](cli::Command& self, const cli::Args&) -> Result<void> {
    updateCommandLevelMapEntries(self, descriptor);
    PluginDescriptor copy = descriptor;
    self.io().out << pluginInfoJSON(copy, getPluginRuntimeVersion(), binaryArch()) << "\n";
    return {};
  };
  return cmd;
}

std::shared_ptr<cli::Command> newPostInstallCmd(PluginDescriptor& descriptor) {
  auto cmd = std::make_shared<cli::Command>("post-install");
  cmd->short_desc = "Run post install configuration for a plugin";
  cmd->long_desc = cmd->short_desc;
  cmd->hidden = true;
  cmd->silence_usage = true;
  cmd->run = [&descriptor](cli::Command&, const cli::Args&) -> Result<void> {
    if (!descriptor.PostInstallHook) return {};
    return descriptor.PostInstallHook();
  };
  return cmd;
}

std::shared_ptr<cli::Command> newGenDocsCmd(PluginDescriptor&) {
  static std::string docs_dir;
  auto cmd = std::make_shared<cli::Command>("generate-docs");
  cmd->short_desc = "Generate the command documentation for all subcommands";
  cmd->hidden = true;
  cmd->LocalFlags().String(&docs_dir, "docs-dir", "d", "docs/cli/commands", "destination for docs output");
  cmd->run = notAvailable("generating documentation");
  return cmd;
}

std::shared_ptr<cli::Command> newLintCmd() {
  auto cmd = std::make_shared<cli::Command>("lint");
  cmd->short_desc = "Lint the command structure of the plugin";
  cmd->long_desc =
      "Lint this command's full flag and cmd tree. The cmd or flag will be skipped when annotated with 'no-lint'";
  cmd->hidden = true;
  cmd->silence_usage = true;
  cmd->run = notAvailable("command linting");
  return cmd;
}

}  // namespace regsecret::plugin
