#include "kube/pem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace regsecret::kube {
namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CheckKeyPairTest, AnEncryptedKeyFailsInsteadOfAskingForAPassphrase) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "pem-encrypted";
  std::filesystem::create_directories(dir);
  const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -subj /CN=x -days 1 "
                              "-passout pass:secret -keyout " + (dir / "key.pem").string() + " -out " +
                              (dir / "cert.pem").string() + " >/dev/null 2>&1 </dev/null";
  ASSERT_EQ(0, std::system(command.c_str()));
  const std::string cert = readFile(dir / "cert.pem");
  const std::string key = readFile(dir / "key.pem");
  ASSERT_NE(std::string::npos, key.find("ENCRYPTED"));

  Result<void> r = CheckKeyPair(cert, key);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("tls: failed to parse private key", r.error().message());
  EXPECT_EQ("tls: failed to find any PEM data in key input", CheckKeyPair(cert, "junk").error().message());
  EXPECT_TRUE(HasPemCertificate(cert));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace regsecret::kube
