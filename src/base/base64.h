#ifndef REGSECRET_BASE_BASE64_H_
#define REGSECRET_BASE_BASE64_H_

#include <string>
#include <string_view>

#include "base/result.h"

namespace regsecret {

// Standard base64 (RFC 4648 alphabet, with padding), the form Kubernetes
// uses for Secret data and the certificate fields of a kubeconfig.
std::string Base64Encode(std::string_view bytes);

// Decodes padded standard base64. Line breaks are skipped, as the API
// server's decoder does; anything else outside the alphabet fails with
// "illegal base64 data at input byte N" (N counts from 0).
Result<std::string> Base64Decode(std::string_view text);

}  // namespace regsecret

#endif  // REGSECRET_BASE_BASE64_H_
