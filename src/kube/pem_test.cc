#include "kube/pem.h"

#include <gtest/gtest.h>

#include <string>

namespace regsecret::kube {
namespace pem_test {
namespace {

// A throwaway self-signed certificate and its key, encrypted with the
// passphrase "secret" (openssl req -x509 -newkey ec ... -passout pass:secret).
const std::string kCertificate =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBbTCCAROgAwIBAgIUUN0fRvO2q/0YuyKjJne9TSDIPpAwCgYIKoZIzj0EAwIw\n"
    "DDEKMAgGA1UEAwwBeDAeFw0yNjEyMTYwNjQ2NTJaFw0yNjEyMTcwNjQ2NTJaMAwx\n"
    "CjAIBgNVBAMMAXgwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAARI0wyuzioOMkJ4\n"
    "vPKlT72o39rJVYWmzklR43NySbIsA6IZklewLryYNMnjMqVFC3zv+m37bnXpreT7\n"
    "hREUXd4Uo1MwUTAdBgNVHQ4EFgQUwCsFoedx3tY9NDSsYNZSQQU8OUswHwYDVR0j\n"
    "BBgwFoAUwCsFoedx3tY9NDSsYNZSQQU8OUswDwYDVR0TAQH/BAUwAwEB/zAKBggq\n"
    "hkjOPQQDAgNIADBFAiBH2YEaNHO1tCD0ZRKLSBdLNLlzzWjrIDqyzZ5dpflPYwIh\n"
    "AORw9ByOmLkcnb3n8trD/WkcWKZeo3N2KAphqypyCZ/d\n"
    "-----END CERTIFICATE-----\n";
const std::string kEncryptedKey =
    "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
    "MIHjME4GCSqGSIb3DQEFDTBBMCkGCSqGSIb3DQEFDDAcBAg5WuBXeXS3OwICCAAw\n"
    "DAYIKoZIhvcNAgkFADAUBggqhkiG9w0DBwQIkNI/hDcAl0kEgZA23UMREbzEb/Az\n"
    "rYjEFLegtwwFU5CSDz9bhrnyhbgzvb6TIlK9V/EY5TkV+cHp0DIvZU9sWSXkR8JR\n"
    "V2HygKVIrMLOlgerJVagitC66KBMkeSXCyVWy2zJ88zV3U8CqeOR5TfdAwmFpcTU\n"
    "imzpHDRXyeGb/Zl1UaAewgjYuwagGp4t0aCNo2xY3ilXHsCnKKQ=\n"
    "-----END ENCRYPTED PRIVATE KEY-----\n";

TEST(CheckKeyPairTest, AnEncryptedKeyFailsInsteadOfAskingForAPassphrase) {
  ASSERT_NE(std::string::npos, kEncryptedKey.find("ENCRYPTED"));
  Result<void> r = CheckKeyPair(kCertificate, kEncryptedKey);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("tls: failed to parse private key", r.error().message());
  EXPECT_EQ("tls: failed to find any PEM data in key input",
            CheckKeyPair(kCertificate, "junk").error().message());
  EXPECT_TRUE(HasPemCertificate(kCertificate));
}

}  // namespace
}  // namespace pem_test
}  // namespace regsecret::kube
