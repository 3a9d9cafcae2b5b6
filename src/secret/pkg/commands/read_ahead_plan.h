#ifndef REGSECRET_SECRET_PKG_COMMANDS_READ_AHEAD_PLAN_H_
#define REGSECRET_SECRET_PKG_COMMANDS_READ_AHEAD_PLAN_H_

#include <string>

#include "base/env.h"
#include "cli/command.h"
#include "secret/pkg/dornclient/dorn_client.h"
#include "secret/pkg/packagedatamodel/registry_secret_options.h"

namespace regsecret::commands {

// Sends ahead (kube::ReadAhead), before the export API check, every read the
// running registry command will make, so that they travel with the check's
// own: one round trip for all of them instead of one after another. Sends
// nothing of what the run would not read: the check's read only when the
// check runs (SKIP_TARVO_CHECK unset), the command's reads only when its own
// checks of the options (required options, the password's source, a
// question to the user) will let it get that far. Without discovery kept
// from an earlier run, discovery is read first (its reads together), so that
// the reads can be made. Writes nothing, prints nothing and reports no error:
// whatever fails here fails again, the same way, where the command reads.
void SendReadsAhead(const cli::Command& command, const cli::Args& args,
                    const packagedatamodel::RegistrySecretOptions& options,
                    const std::string& kubeconfig, const Env& env);

// The reads of `add` for the secret named `secret`, which do not depend on
// each other: the plan's, and again where the command starts (for a run whose
// password came first, which the plan does not read ahead of).
void SendAddReads(dornclient::Client& client,
                  const packagedatamodel::RegistrySecretOptions& options,
                  const std::string& secret);

}  // namespace regsecret::commands

#endif  // REGSECRET_SECRET_PKG_COMMANDS_READ_AHEAD_PLAN_H_
