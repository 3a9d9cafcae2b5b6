#ifndef REGSECRET_KUBE_COREV1_SECRET_ITEM_DECODER_H_
#define REGSECRET_KUBE_COREV1_SECRET_ITEM_DECODER_H_

#include <memory>
#include <string_view>

#include "kube/corev1/secret.h"

namespace simdjson::dom {
class parser;
}

namespace regsecret::kube::corev1 {

// Reads Secrets from the items of a list answer the quick way: a validating
// parse straight into the modelled members (metadata, data, type), without
// building a JSON tree; unmodelled members such as managedFields are dropped.
// It only takes the shape the API server writes: anything else (a member of
// another type, a data value that is not base64, a repeated member, text
// that is not JSON) is refused, and the caller then decodes the item the
// full way, which gives the same record or says what is wrong. Owns the
// parser's buffers, reused from item to item. Not safe across threads.
class SecretItemDecoder {
 public:
  SecretItemDecoder();
  ~SecretItemDecoder();
  SecretItemDecoder(const SecretItemDecoder&) = delete;
  SecretItemDecoder& operator=(const SecretItemDecoder&) = delete;

  // Fills `out` (a fresh Secret) from `json`, which must be followed by at
  // least ListItemSplitter::kPadding readable bytes, as the splitter's items
  // are. False when the text is refused; `out` is then unspecified.
  bool Decode(std::string_view json, Secret& out);

 private:
  std::unique_ptr<simdjson::dom::parser> parser_;
};

}  // namespace regsecret::kube::corev1

#endif  // REGSECRET_KUBE_COREV1_SECRET_ITEM_DECODER_H_
