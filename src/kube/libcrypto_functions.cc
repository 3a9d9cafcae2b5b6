// libcrypto's functions as the program calls them, forwarded to the library
// opened on first use (see network_libraries.h). Only libcrypto: libssl is
// libcurl's business and comes with it.

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "kube/loaded_library.h"
#include "kube/network_libraries.h"
#include "network_library_files.h"

namespace regsecret::kube {
namespace {

// The functions of the library that the program calls.
struct Functions {
  // Each slot takes its type from the OpenSSL header, so a signature cannot drift from the
  // declared one. It stays null until the lookup below fills it.
  decltype(&::BIO_new_mem_buf) BIO_new_mem_buf = nullptr;
  decltype(&::BIO_free) BIO_free = nullptr;
  decltype(&::PEM_read_bio_X509) PEM_read_bio_X509 = nullptr;
  decltype(&::PEM_read_bio_PrivateKey) PEM_read_bio_PrivateKey = nullptr;
  decltype(&::X509_check_private_key) X509_check_private_key = nullptr;
  decltype(&::X509_free) X509_free = nullptr;
  decltype(&::X509_verify_cert_error_string) X509_verify_cert_error_string = nullptr;
  decltype(&::EVP_PKEY_free) EVP_PKEY_free = nullptr;
  decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new = nullptr;
  decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free = nullptr;
  decltype(&::EVP_sha256) EVP_sha256 = nullptr;
  decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex = nullptr;
  decltype(&::EVP_DigestUpdate) EVP_DigestUpdate = nullptr;
  decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex = nullptr;
  decltype(&::ERR_clear_error) ERR_clear_error = nullptr;
};

// The library, opened at the first call and never closed: OpenSSL keeps global state
// until exit, and libcurl's TLS library shares it.
const LoadedLibrary<Functions>& library() {
  // Initialisation of a local static runs once even when several threads arrive together. The
  // object is allocated and never deleted, so the forwarders still work while other statics are
  // destroyed at exit. A failed open is kept too: later calls see the same outcome and do not try
  // again.
  static const auto* instance = new LoadedLibrary<Functions>(
      OpenLibrary<Functions>(REGSECRET_LIBCRYPTO_FILE, [](auto& find, Functions& f) {
// Names each function once, so that a slot cannot get another's address.
#define REGSECRET_FIND(name) find(f.name, #name)
        // Each member of Functions needs its line here. A slot without one stays null, and its
        // forwarder would call through a null pointer.
        REGSECRET_FIND(BIO_new_mem_buf);
        REGSECRET_FIND(BIO_free);
        REGSECRET_FIND(PEM_read_bio_X509);
        REGSECRET_FIND(PEM_read_bio_PrivateKey);
        REGSECRET_FIND(X509_check_private_key);
        REGSECRET_FIND(X509_free);
        REGSECRET_FIND(X509_verify_cert_error_string);
        REGSECRET_FIND(EVP_PKEY_free);
        REGSECRET_FIND(EVP_MD_CTX_new);
        REGSECRET_FIND(EVP_MD_CTX_free);
        REGSECRET_FIND(EVP_sha256);
        REGSECRET_FIND(EVP_DigestInit_ex);
        REGSECRET_FIND(EVP_DigestUpdate);
        REGSECRET_FIND(EVP_DigestFinal_ex);
        REGSECRET_FIND(ERR_clear_error);
#undef REGSECRET_FIND
      }));
  return *instance;
}

// The functions, or nullptr when the library could not be opened.
const Functions* libcrypto() { return library().usable(); }

}  // namespace

// Opens the library if that has not happened yet and reports the reason for a failure. The
// forwarders below can signal one only as null or 0, so calling this first is the way to get a
// useful message.
Result<void> LoadLibcrypto() { return library().status; }

}  // namespace regsecret::kube

using regsecret::kube::libcrypto;

// From here on the functions are defined in the global namespace under OpenSSL's own names, so
// ordinary calls in the program land here. `f->` selects the slot in the struct, so the call goes
// to the library and does not recurse. Without the library, null is returned, which callers
// already have to handle as a failed allocation.
BIO* BIO_new_mem_buf(const void* bytes, int length) {
  const auto* f = libcrypto();
  return f != nullptr ? f->BIO_new_mem_buf(bytes, length) : nullptr;
}

int BIO_free(BIO* bio) {
  const auto* f = libcrypto();
  return f != nullptr ? f->BIO_free(bio) : 0;
}

// Null is also the answer for text that holds no readable certificate, so a caller cannot tell the
// two causes apart from the result alone.
X509* PEM_read_bio_X509(BIO* bio, X509** out, pem_password_cb* passphrase, void* user) {
  const auto* f = libcrypto();
  return f != nullptr ? f->PEM_read_bio_X509(bio, out, passphrase, user) : nullptr;
}

EVP_PKEY* PEM_read_bio_PrivateKey(BIO* bio, EVP_PKEY** out, pem_password_cb* passphrase,
                                  void* user) {
  const auto* f = libcrypto();
  return f != nullptr ? f->PEM_read_bio_PrivateKey(bio, out, passphrase, user) : nullptr;
}

// Without the library the answer is 0, the same as for a key that does not match, so a pair is not
// accepted unchecked.
int X509_check_private_key(const X509* certificate, const EVP_PKEY* key) {
  const auto* f = libcrypto();
  return f != nullptr ? f->X509_check_private_key(certificate, key) : 0;
}

// Does nothing without the library; in that case the reader above has produced no certificate to
// release.
void X509_free(X509* certificate) {
  if (const auto* f = libcrypto()) f->X509_free(certificate);
}

// Callers expect text, not null, so the reason the library could not be opened takes the place of
// the description.
const char* X509_verify_cert_error_string(long code) {
  const auto* f = libcrypto();
  if (f != nullptr) return f->X509_verify_cert_error_string(code);
  return regsecret::kube::library().status.error().message().c_str();
}

void EVP_PKEY_free(EVP_PKEY* key) {
  if (const auto* f = libcrypto()) f->EVP_PKEY_free(key);
}

EVP_MD_CTX* EVP_MD_CTX_new() {
  const auto* f = libcrypto();
  return f != nullptr ? f->EVP_MD_CTX_new() : nullptr;
}

void EVP_MD_CTX_free(EVP_MD_CTX* context) {
  if (const auto* f = libcrypto()) f->EVP_MD_CTX_free(context);
}

// A null digest is returned without the library; the init call below then fails with 0 before it
// would look at it.
const EVP_MD* EVP_sha256() {
  const auto* f = libcrypto();
  return f != nullptr ? f->EVP_sha256() : nullptr;
}

// The digest calls return 1 on success, so 0 reads as an ordinary failure at whichever step a
// caller checks.
int EVP_DigestInit_ex(EVP_MD_CTX* context, const EVP_MD* digest, ENGINE* engine) {
  const auto* f = libcrypto();
  return f != nullptr ? f->EVP_DigestInit_ex(context, digest, engine) : 0;
}

int EVP_DigestUpdate(EVP_MD_CTX* context, const void* bytes, size_t size) {
  const auto* f = libcrypto();
  return f != nullptr ? f->EVP_DigestUpdate(context, bytes, size) : 0;
}

// On the 0 returned without the library, neither `digest` nor `size` has been written, so the
// result must be checked before either is read.
int EVP_DigestFinal_ex(EVP_MD_CTX* context, unsigned char* digest, unsigned int* size) {
  const auto* f = libcrypto();
  return f != nullptr ? f->EVP_DigestFinal_ex(context, digest, size) : 0;
}

// Without the library there is no error queue to empty.
void ERR_clear_error() {
  if (const auto* f = libcrypto()) f->ERR_clear_error();
}
