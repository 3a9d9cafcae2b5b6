#ifndef REGSECRET_EXPORTAPI_V1ALPHA1_REGISTER_H_
#define REGSECRET_EXPORTAPI_V1ALPHA1_REGISTER_H_

#include <string>
#include <string_view>

#include "base/result.h"
#include "build_config.h"
#include "kube/group_version.h"
#include "kube/scheme.h"

namespace regsecret::exportapi::v1alpha1 {

// The export API group, fixed when the plugin is built (CMake option
// EXPORT_API_GROUP). Everything that names the group uses this constant.
inline constexpr std::string_view kGroupName = REGSECRET_EXPORT_API_GROUP;
inline constexpr std::string_view kVersion = "v1alpha1";

inline kube::GroupVersion SchemeGroupVersion() {
  return {std::string(kGroupName), std::string(kVersion)};
}

// Registers the kinds the export controller serves at this version: the
// record types SecretExport and SecretExportList, and the names of the
// others (SecretImport, SecretTemplate and their lists).
Result<void> AddToScheme(kube::Scheme& scheme);

}  // namespace regsecret::exportapi::v1alpha1

#endif  // REGSECRET_EXPORTAPI_V1ALPHA1_REGISTER_H_
