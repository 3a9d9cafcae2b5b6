/*
 * Checks the search order for certificate roots with a table of cases. Each case pairs an
 * in-memory environment with its own bundle and folder lists, so the result does not depend on the
 * certificates of the machine running the test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/system_info.h"
#include "testing/scratch_dir.h"

namespace regsecret::platform {
namespace system_info_posix_test {
namespace {

// Where TLS finds the system's roots when the kubeconfig names no CA: the
// variables first, then the first bundle that exists, then a folder.
TEST(SystemCertificateRootsTest, VariablesFirstThenTheFirstBundleThatExistsThenAFolder) {
  testing::ScratchDir dir;
  const std::string missing = dir.Path("missing.crt");
  const std::string bundle = dir.Path("bundle.crt");
  const std::string folder = dir.Path("certs");
  // The temporary stream is closed at the end of the statement, so the file exists before the
  // first lookup.
  std::ofstream(bundle) << "PEM";
  std::filesystem::create_directory(folder);
  struct Case {
    const char* name;
    MapEnv env;
    std::vector<std::string> bundles;
    std::vector<std::string> folders;
    std::string file;
    std::string want_folder;
  };
  // The paths set through variables need not exist, as they are returned unchecked. The folder
  // listed as a bundle shows that mere existence is not enough.
  const Case cases[] = {
      {"SSL_CERT_FILE", {{"SSL_CERT_FILE", "/x/ca.pem"}}, {bundle}, {folder}, "/x/ca.pem", ""},
      {"SSL_CERT_DIR, its first entry", {{"SSL_CERT_DIR", "/a:/b"}}, {bundle}, {folder}, "", "/a"},
      {"both", {{"SSL_CERT_FILE", "/f"}, {"SSL_CERT_DIR", "/d"}}, {bundle}, {}, "/f", "/d"},
      {"the first bundle that exists", {}, {missing, bundle}, {folder}, bundle, ""},
      {"no bundle: a folder", {}, {missing}, {dir.Path("none"), folder}, "", folder},
      {"a folder is no bundle", {}, {folder}, {}, "", ""},
      {"nothing", {}, {missing}, {}, "", ""},
  };
  for (const Case& c : cases) {
    // Adds the case name to a failure message, since all cases share the same two expectations.
    SCOPED_TRACE(c.name);
    const CertificateRoots roots = SystemCertificateRoots(c.env, c.bundles, c.folders);
    EXPECT_EQ(c.file, roots.file);
    EXPECT_EQ(c.want_folder, roots.folder);
  }
}

}  // namespace
}  // namespace system_info_posix_test
}  // namespace regsecret::platform
