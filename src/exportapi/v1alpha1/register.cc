/*
 * Fills a scheme in a fixed sequence: the two kinds with C++ types first, then kinds known by name
 * alone, then the standard kinds. The first failed type registration ends it, leaving the rest
 * unregistered.
 */
#include "exportapi/v1alpha1/register.h"

#include "exportapi/v1alpha1/secret_export.h"

namespace regsecret::exportapi::v1alpha1 {

Result<void> AddToScheme(kube::Scheme& scheme) {
  kube::GroupVersion gv = SchemeGroupVersion();
  if (auto r = scheme.AddKnownType<SecretExport>({gv.Group, gv.Version, "SecretExport"}); !r.ok())
    return r;
  if (auto r = scheme.AddKnownType<SecretExportList>({gv.Group, gv.Version, "SecretExportList"});
      !r.ok()) {
    return r;
  }
  scheme.AddKnownKinds(
      gv, {"SecretImport", "SecretImportList", "SecretTemplate", "SecretTemplateList"});
  scheme.AddStandardKinds(gv);
  return {};
}

}  // namespace regsecret::exportapi::v1alpha1
