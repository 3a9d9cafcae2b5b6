#ifndef REGSECRET_PLATFORM_SYSTEM_INFO_H_
#define REGSECRET_PLATFORM_SYSTEM_INFO_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"

namespace regsecret::platform {

// The separator of path lists such as KUBECONFIG: ';' on Windows, ':' elsewhere.
char PathListSeparator();

// The operating system and processor names in the Go spelling used by
// Kubernetes user agents: "linux", "windows", "darwin"; "amd64", "arm64".
std::string_view OsName();
std::string_view ArchName();

// Whether TLS with no configured CA should trust the operating system's own
// certificate store. On Windows there is no CA bundle file for the TLS library
// to find, so without this nothing could be verified; elsewhere the TLS
// library's default bundle is the system's store.
bool TrustsNativeCertificateStore();

// The certificates TLS trusts when the kubeconfig names no CA, where kubectl
// looks for them: the file SSL_CERT_FILE and the folder SSL_CERT_DIR name
// (its first entry), else the first bundle file of `bundles` that exists, else
// the first folder of `folders` that exists. The TLS library's own default
// is not enough: a program linked statically cannot know at build time where
// the system it runs on keeps them. Both empty where
// TrustsNativeCertificateStore() holds.
struct CertificateRoots {
  std::string file;
  std::string folder;
};
extern const std::vector<std::string> kCertificateBundles;  // Debian, Fedora/RHEL, ...
extern const std::vector<std::string> kCertificateFolders;
CertificateRoots SystemCertificateRoots(const Env& env,
                                        const std::vector<std::string>& bundles = kCertificateBundles,
                                        const std::vector<std::string>& folders = kCertificateFolders);

}  // namespace regsecret::platform

#endif  // REGSECRET_PLATFORM_SYSTEM_INFO_H_
