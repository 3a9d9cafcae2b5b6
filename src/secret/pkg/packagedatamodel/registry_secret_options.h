#ifndef REGSECRET_SECRET_PKG_PACKAGEDATAMODEL_REGISTRY_SECRET_OPTIONS_H_
#define REGSECRET_SECRET_PKG_PACKAGEDATAMODEL_REGISTRY_SECRET_OPTIONS_H_

#include <optional>
#include <string>

#include "base/secret_string.h"
#include "cli/flag.h"

namespace regsecret::packagedatamodel {

// A tri-state option value: absent (leave the export alone), true or false.
// Accepts exactly "true", "True", "false" and "False"; the empty text
// changes nothing. Shows no type word in help.
class TypeBoolPtr : public cli::Value {
 public:
  std::optional<bool> ExportToAllNamespaces;

  Result<void> Set(const std::string& text) override;
  std::string String() const override;
  std::string Type() const override { return ""; }
};

// The options of the registry commands: one record per process, written by
// option parsing and by the actions, read by the store.
struct RegistrySecretOptions {
  bool AllNamespaces = false;
  bool ExportToAllNamespaces = false;
  bool PasswordStdin = false;
  bool SkipPrompt = false;
  TypeBoolPtr Export;
  std::string Namespace;
  SecretString Password;
  std::string PasswordEnvVar;
  std::string PasswordFile;
  SecretString PasswordInput;
  std::string Server;
  std::string SecretName;
  std::string Username;
};

// The process-wide record, zero-filled on first use.
RegistrySecretOptions& NewRegistrySecretOptions();

}  // namespace regsecret::packagedatamodel

#endif  // REGSECRET_SECRET_PKG_PACKAGEDATAMODEL_REGISTRY_SECRET_OPTIONS_H_
