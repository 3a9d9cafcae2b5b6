#ifndef REGSECRET_EXPORTAPI_V1ALPHA1_SECRET_EXPORT_ITEM_DECODER_H_
#define REGSECRET_EXPORTAPI_V1ALPHA1_SECRET_EXPORT_ITEM_DECODER_H_

#include <string_view>

#include "exportapi/v1alpha1/secret_export.h"

namespace regsecret::exportapi::v1alpha1 {

// Reads SecretExports from the items of a list answer the quick way: one
// strict pass over the text straight into the modelled members (metadata,
// spec, status), without building a JSON tree; unmodelled members such as
// managedFields are checked and dropped. Anything the full decoder might
// read differently is refused, and the caller then decodes the item the
// full way. Holds no state.
class SecretExportItemDecoder {
 public:
  // Fills `out` (a fresh SecretExport) from `json`; false when the text is
  // refused, and `out` is then unspecified.
  bool Decode(std::string_view json, SecretExport& out);
};

}  // namespace regsecret::exportapi::v1alpha1

#endif  // REGSECRET_EXPORTAPI_V1ALPHA1_SECRET_EXPORT_ITEM_DECODER_H_
