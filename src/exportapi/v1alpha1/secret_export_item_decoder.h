#ifndef REGSECRET_EXPORTAPI_V1ALPHA1_SECRET_EXPORT_ITEM_DECODER_H_
#define REGSECRET_EXPORTAPI_V1ALPHA1_SECRET_EXPORT_ITEM_DECODER_H_

#include <memory>
#include <string_view>

#include "exportapi/v1alpha1/secret_export.h"

namespace simdjson::dom {
class parser;
}

namespace regsecret::exportapi::v1alpha1 {

// Reads SecretExports from the items of a list answer the quick way: a
// validating parse straight into the modelled members (metadata, spec,
// status), without building a JSON tree; unmodelled members such as
// managedFields are dropped. Anything the full decoder might read
// differently is refused, and the caller then decodes the item the full way.
// Owns the parser's buffers, reused from item to item. Not safe across
// threads.
class SecretExportItemDecoder {
 public:
  SecretExportItemDecoder();
  ~SecretExportItemDecoder();
  SecretExportItemDecoder(const SecretExportItemDecoder&) = delete;
  SecretExportItemDecoder& operator=(const SecretExportItemDecoder&) = delete;

  // Fills `out` (a fresh SecretExport) from `json`, which must be followed
  // by at least ListItemSplitter::kPadding readable bytes, as the splitter's
  // items are. False when the text is refused; `out` is then unspecified.
  bool Decode(std::string_view json, SecretExport& out);

 private:
  std::unique_ptr<simdjson::dom::parser> parser_;
};

}  // namespace regsecret::exportapi::v1alpha1

#endif  // REGSECRET_EXPORTAPI_V1ALPHA1_SECRET_EXPORT_ITEM_DECODER_H_
