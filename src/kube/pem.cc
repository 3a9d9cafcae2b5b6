#include "kube/pem.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace regsecret::kube {
namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

Bio memoryBio(std::string_view bytes) {
  return Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// OpenSSL keeps failures in a per-thread queue; leave it empty for the next user.
struct ErrorQueueGuard {
  ~ErrorQueueGuard() { ERR_clear_error(); }
};

// Without a callback OpenSSL would ask for a passphrase on the terminal and
// block; an encrypted key is simply unusable here, as it is for kubectl.
int noPassphrase(char*, int, int, void*) { return 0; }

std::unique_ptr<X509, X509Free> firstCertificate(std::string_view pem) {
  Bio bio = memoryBio(pem);
  if (!bio) return nullptr;
  return std::unique_ptr<X509, X509Free>(PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr));
}

}  // namespace

bool HasPemCertificate(std::string_view pem) {
  ErrorQueueGuard guard;
  return firstCertificate(pem) != nullptr;
}

Result<void> CheckKeyPair(std::string_view certificate_pem, std::string_view key_pem) {
  ErrorQueueGuard guard;
  std::unique_ptr<X509, X509Free> cert = firstCertificate(certificate_pem);
  if (!cert) return Error("tls: failed to find any PEM data in certificate input");
  Bio bio = memoryBio(key_pem);
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
  if (!key) {
    if (key_pem.find("-----BEGIN") == std::string_view::npos) {
      return Error("tls: failed to find any PEM data in key input");
    }
    return Error("tls: failed to parse private key");
  }
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    return Error("tls: private key does not match public key");
  }
  return {};
}

}  // namespace regsecret::kube
