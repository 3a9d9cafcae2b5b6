/*
 * Builds the plugin that both the executable and the manual page writer use: a descriptor made
 * once, the persistent options set on the new plugin, then the registry commands added. If
 * NewPlugin fails, its error is returned before either step.
 */
#include "secret/main/registry_secret_plugin.h"

#include "build_config.h"
#include "secret/pkg/commands/registry.h"
#include "secret/pkg/flags/persistent_flags.h"

namespace regsecret::secretmain {
namespace {

plugin::PluginDescriptor& descriptor() {
  // Never freed, so the reference stays valid even during static destruction.
  static plugin::PluginDescriptor* d = [] {
    auto* made = new plugin::PluginDescriptor();
    made->Name = "registry-secret";
    made->Description = "Registry secret management";
    made->Version = REGSECRET_PLUGIN_VERSION;
    made->BuildSHA = REGSECRET_PLUGIN_BUILD_SHA;
    made->Group = "Run";
    return made;
  }();
  return *d;
}

}  // namespace

Result<std::unique_ptr<plugin::Plugin>> NewRegistrySecretPlugin() {
  commands::RegistryCmd();  // the options and the command tree exist before the plugin
  auto p = plugin::NewPlugin(descriptor());
  if (!p.ok()) return p.error();
  flags::Persistent().Set(**p);
  (*p)->AddCommands({commands::RegistryCmd()});
  return p;
}

}  // namespace regsecret::secretmain
