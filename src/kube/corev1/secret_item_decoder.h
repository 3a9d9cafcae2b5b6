#ifndef REGSECRET_KUBE_COREV1_SECRET_ITEM_DECODER_H_
#define REGSECRET_KUBE_COREV1_SECRET_ITEM_DECODER_H_

#include <string_view>

#include "kube/corev1/secret.h"

namespace regsecret::kube::corev1 {

// Reads Secrets from the items of a list answer the quick way: one strict
// pass over the text straight into the modelled members (metadata, data,
// type), without building a JSON tree; unmodelled members such as
// managedFields are checked and dropped. It only takes the shape the API
// server writes: anything else (a member of another type, a data value that
// is not base64, a repeated member, text that is not JSON) is refused, and
// the caller then decodes the item the full way, which gives the same record
// or says what is wrong. Holds no state; not safe across threads only
// because its users are not.
class SecretItemDecoder {
 public:
  // Fills `out` (a fresh Secret) from `json`; false when the text is
  // refused, and `out` is then unspecified.
  bool Decode(std::string_view json, Secret& out);
};

}  // namespace regsecret::kube::corev1

#endif  // REGSECRET_KUBE_COREV1_SECRET_ITEM_DECODER_H_
