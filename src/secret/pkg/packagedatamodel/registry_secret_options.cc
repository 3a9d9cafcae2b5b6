/*
 * Parses and prints the three-state export option and hands out the shared options record.
 */
#include "secret/pkg/packagedatamodel/registry_secret_options.h"

namespace regsecret::packagedatamodel {

Result<void> TypeBoolPtr::Set(const std::string& text) {
  if (text.empty()) return {};
  if (text == "true" || text == "True") {
    ExportToAllNamespaces = true;
  } else if (text == "false" || text == "False") {
    ExportToAllNamespaces = false;
  } else {
    return Error("invalid argument '" + text + "'");
  }
  return {};
}

std::string TypeBoolPtr::String() const {
  if (!ExportToAllNamespaces.has_value()) return "";
  return *ExportToAllNamespaces ? "true" : "false";
}

RegistrySecretOptions& NewRegistrySecretOptions() {
  // Built on the first call and never deleted, so references to it stay valid even while other
  // static objects are destroyed at exit.
  static RegistrySecretOptions* options = new RegistrySecretOptions();
  return *options;
}

}  // namespace regsecret::packagedatamodel
