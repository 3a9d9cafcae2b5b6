#ifndef REGSECRET_SECRET_PKG_COMMANDS_CREDENTIALS_H_
#define REGSECRET_SECRET_PKG_COMMANDS_CREDENTIALS_H_

#include <functional>

#include "base/console.h"
#include "base/env.h"
#include "base/result.h"
#include "base/secret_string.h"
#include "secret/pkg/commands/console_messages.h"
#include "secret/pkg/packagedatamodel/registry_secret_options.h"

namespace regsecret::commands {

// The password from the one source the options name: --password,
// --password-stdin (the terminal on standard input, prompted on io.out),
// --password-file (byte for byte) or --password-env-var (read from `env`).
// Empty when no source is given. Fails when more than one source is given.
Result<SecretString> extractPassword(const packagedatamodel::RegistrySecretOptions& options,
                                     Console& io, const Env& env);

// For `add`: server and user name must not be empty, and exactly one
// source must give a non-empty password, which is stored in `Password`.
Result<void> fetchAndValidateSecretCredentials(packagedatamodel::RegistrySecretOptions& options,
                                               Console& io, const Env& env);

// Reads one line from the terminal without echo; the commands use
// platform::ReadPasswordFromTerminal.
using TerminalPasswordReader = std::function<Result<SecretString>()>;

// The same two, with the prompt written through `messages` and the terminal
// read by `read_terminal`, so that tests need neither a terminal nor the
// process's colour setting.
Result<SecretString> extractPassword(const packagedatamodel::RegistrySecretOptions& options,
                                     ConsoleMessages& messages, const Env& env,
                                     const TerminalPasswordReader& read_terminal);
Result<void> fetchAndValidateSecretCredentials(packagedatamodel::RegistrySecretOptions& options,
                                               ConsoleMessages& messages, const Env& env,
                                               const TerminalPasswordReader& read_terminal);

}  // namespace regsecret::commands

#endif  // REGSECRET_SECRET_PKG_COMMANDS_CREDENTIALS_H_
