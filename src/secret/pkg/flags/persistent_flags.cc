/*
 * Binds --kubeconfig, completed as a file name, to the struct Set() is called on; Persistent()
 * supplies one that is created on first use and not destroyed.
 */
#include "secret/pkg/flags/persistent_flags.h"

#include "cli/complete.h"

namespace regsecret::flags {

void PersistentFlags::Set(plugin::Plugin& p) {
  p.Cmd->PersistentFlags().String(&KubeConfig, "kubeconfig", "", "", "The path to the kubeconfig file, optional");
  p.Cmd->flag_completions["kubeconfig"] = cli::FileCompletion();
}

PersistentFlags& Persistent() {
  static PersistentFlags* flags = new PersistentFlags();
  return *flags;
}

}  // namespace regsecret::flags
