#include "secret/pkg/commands/credentials.h"

// Interim credential input: --password, --password-file and
// --password-env-var; the terminal reader comes separately.
#include <fstream>
#include <iterator>
#include <string>

namespace regsecret::commands {
namespace {

constexpr char kExactlyOne[] =
    "exactly one of --password, --password-file, --password-env-var flags should be provided";

}  // namespace

Result<SecretString> extractPassword(const packagedatamodel::RegistrySecretOptions& o, Console&,
                                     const Env& env) {
  bool taken = !o.PasswordInput.empty();
  SecretString password = o.PasswordInput;
  if (o.PasswordStdin) {
    if (taken) return Error(kExactlyOne);
    return Error("failed to read the password from standard input: not supported in this build");
  }
  if (!o.PasswordFile.empty()) {
    if (taken) return Error(kExactlyOne);
    std::ifstream file(o.PasswordFile, std::ios::binary);
    if (!file) {
      return Error("failed to read from the password file '" + o.PasswordFile +
                   "': cannot read the file");
    }
    // Copying an empty file's buffer counts as a failed insertion; an empty
    // password is for the caller to refuse, not a read error.
    std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
      return Error("failed to read from the password file '" + o.PasswordFile +
                   "': cannot read the file");
    }
    password = SecretString(std::move(content));
    taken = true;
  }
  if (o.PasswordEnvVar.empty()) return password;
  if (taken) return Error(kExactlyOne);
  return SecretString(env.Get(o.PasswordEnvVar));
}

Result<void> fetchAndValidateSecretCredentials(packagedatamodel::RegistrySecretOptions& o,
                                               Console& io, const Env& env) {
  if (o.Server.empty()) return Error("the value for --server flag should not be empty");
  if (o.Username.empty()) return Error("the value for --username flag should not be empty");
  Result<SecretString> password = extractPassword(o, io, env);
  if (!password.ok()) return password.error();
  if (password->empty()) return Error(kExactlyOne);
  o.Password = std::move(password).value();
  return {};
}

}  // namespace regsecret::commands
