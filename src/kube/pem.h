#ifndef REGSECRET_KUBE_PEM_H_
#define REGSECRET_KUBE_PEM_H_

#include <string_view>

#include "base/result.h"

namespace regsecret::kube {

// Whether the bytes hold at least one PEM certificate that parses.
bool HasPemCertificate(std::string_view pem);

// Checks a client certificate and its private key (PEM; RSA, EC or Ed25519)
// before they are handed to TLS, so that a bad pair fails with a clear reason
// instead of a handshake error. The texts follow the Go TLS package.
Result<void> CheckKeyPair(std::string_view certificate_pem, std::string_view key_pem);

}  // namespace regsecret::kube

#endif  // REGSECRET_KUBE_PEM_H_
