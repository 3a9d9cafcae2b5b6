#include "secret/pkg/flags/persistent_flags.h"

namespace regsecret::flags {

void PersistentFlags::Set(plugin::Plugin& p) {
  p.Cmd->PersistentFlags().String(&KubeConfig, "kubeconfig", "", "", "The path to the kubeconfig file, optional");
}

PersistentFlags& Persistent() {
  static PersistentFlags* flags = new PersistentFlags();
  return *flags;
}

}  // namespace regsecret::flags
