#ifndef REGSECRET_SECRET_PKG_COMMANDS_AVAILABILITY_CHECK_H_
#define REGSECRET_SECRET_PKG_COMMANDS_AVAILABILITY_CHECK_H_

#include <string>

#include "base/env.h"
#include "base/result.h"

namespace regsecret::commands {

// The check every registry subcommand runs first: the cluster must serve
// the SecretExport API, or nothing the commands do can work. Skipped when
// SKIP_TARVO_CHECK is set to any non-empty value.
Result<void> tarvoAvailabilityCheck(const std::string& kubeconfig_path, const std::string& ns,
                                    const Env& env);

// Whether the cluster serves SecretExport, found by listing them in `ns` on
// a connection of its own. Not served is an answer, not an error.
Result<bool> isTarvoAPIAvailable(const std::string& kubeconfig_path, const std::string& ns,
                                 const Env& env);

}  // namespace regsecret::commands

#endif  // REGSECRET_SECRET_PKG_COMMANDS_AVAILABILITY_CHECK_H_
