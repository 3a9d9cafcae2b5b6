#include "secret/pkg/commands/credentials.h"

#include <string>
#include <utility>

#include "kube/local_file.h"
#include "platform/password_input.h"

namespace regsecret::commands {
namespace {

using packagedatamodel::RegistrySecretOptions;

// The text leaves out --password-stdin, although it is a source too: users
// and their scripts know the message in this form.
Error exactlyOneSourceError() {
  return Error(
      "exactly one of --password, --password-file, --password-env-var flags should be provided");
}

Error emptyFlagError(const std::string& flag) {
  return Error("the value for " + flag + " flag should not be empty");
}

}  // namespace

// The sources are taken in a fixed order and a conflict is noticed only when
// the later source is reached: after the prompt and the read for
// --password-stdin, after reading the file for --password-file.
Result<SecretString> extractPassword(const RegistrySecretOptions& options,
                                     ConsoleMessages& messages, const Env& env,
                                     const TerminalPasswordReader& read_terminal) {
  bool source_taken = !options.PasswordInput.empty();
  SecretString password = options.PasswordInput;

  if (options.PasswordStdin) {
    if (source_taken) return exactlyOneSourceError();
    messages.Info({"Password:"});
    Result<SecretString> typed = read_terminal();
    if (!typed.ok()) return typed.error().Wrap("failed to read the password from standard input");
    password = std::move(*typed);
    source_taken = true;
  }

  if (!options.PasswordFile.empty()) {
    if (source_taken) return exactlyOneSourceError();
    // Byte for byte: a final line break is part of the password.
    Result<std::string> content = kube::ReadLocalFile(options.PasswordFile);
    if (!content.ok()) {
      return content.error().Wrap("failed to read from the password file '" + options.PasswordFile +
                                  "'");
    }
    password = SecretString(std::move(*content));
    source_taken = true;
  }

  if (options.PasswordEnvVar.empty()) return password;
  if (source_taken) return exactlyOneSourceError();
  return SecretString(env.Get(options.PasswordEnvVar));
}

Result<void> fetchAndValidateSecretCredentials(RegistrySecretOptions& options,
                                               ConsoleMessages& messages, const Env& env,
                                               const TerminalPasswordReader& read_terminal) {
  if (options.Server.empty()) return emptyFlagError("--server");
  if (options.Username.empty()) return emptyFlagError("--username");
  Result<SecretString> password = extractPassword(options, messages, env, read_terminal);
  if (!password.ok()) return password.error();
  // Covers no source at all as well as an empty file, variable or line.
  if (password->empty()) return exactlyOneSourceError();
  options.Password = std::move(*password);
  return {};
}

Result<SecretString> extractPassword(const RegistrySecretOptions& options, Console& io,
                                     const Env& env) {
  ConsoleMessages messages(io.out);
  return extractPassword(options, messages, env, platform::ReadPasswordFromTerminal);
}

Result<void> fetchAndValidateSecretCredentials(RegistrySecretOptions& options, Console& io,
                                               const Env& env) {
  ConsoleMessages messages(io.out);
  return fetchAndValidateSecretCredentials(options, messages, env,
                                           platform::ReadPasswordFromTerminal);
}

}  // namespace regsecret::commands
