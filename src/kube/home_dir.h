#ifndef REGSECRET_KUBE_HOME_DIR_H_
#define REGSECRET_KUBE_HOME_DIR_H_

#include <string>

#include "base/env.h"
#include "base/result.h"

namespace regsecret::kube {

// The home folder that holds the user's kubeconfig. The first of HOME,
// HOMEDRIVE+HOMEPATH (both set) and USERPROFILE that has .kube/config; else
// the first of HOME, USERPROFILE, HOMEDRIVE+HOMEPATH that is a folder its
// owner may write; else the first of those that exists; else the first that
// is set; else empty. Empty variables count as unset.
std::string HomeDir(const Env& env);

// <home>/.kube/config for the folder above.
std::string HomeKubeConfigFile(const Env& env);

// Copies a kubeconfig from its old place, .kube/config under HOME (under the
// working folder when HOME is unset), to `home_file` when only the old one
// exists. The copy is written under a temporary name and renamed, so a
// failure leaves no half-written kubeconfig behind.
Result<void> MigrateOldKubeConfig(const std::string& home_file, const Env& env);

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_HOME_DIR_H_
