#ifndef REGSECRET_KUBE_BASE64_H_
#define REGSECRET_KUBE_BASE64_H_

#include <string>
#include <string_view>

#include "base/result.h"

namespace regsecret::kube {

// Standard alphabet with padding, as Kubernetes writes it.
std::string Base64Encode(std::string_view bytes);

// Strict standard-alphabet decoding; line breaks are skipped. A bad input
// reads "illegal base64 data at input byte N", N counting from zero.
Result<std::string> Base64Decode(std::string_view text);

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_BASE64_H_
