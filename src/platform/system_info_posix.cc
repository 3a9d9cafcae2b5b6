/*
 * Answers questions about the host for systems other than Windows. The names are fixed at compile
 * time by predefined macros, while the certificate search looks at the environment and the disk on
 * each call.
 */
#include "platform/system_info.h"

#include <sys/stat.h>

namespace regsecret::platform {
namespace {

// stat follows symbolic links, so a link to a regular file counts as a file.
bool isFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

char PathListSeparator() { return ':'; }

std::string_view OsName() {
#if defined(__APPLE__)
  return "darwin";
#elif defined(__FreeBSD__)
  return "freebsd";
#else
  return "linux";
#endif
}

std::string_view ArchName() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

bool TrustsNativeCertificateStore() { return false; }

// The order matters: the search stops at the first path that is a regular file.
const std::vector<std::string> kCertificateBundles = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Gentoo, Arch
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL, Amazon Linux
    "/etc/ssl/ca-bundle.pem",                             // openSUSE
    "/etc/pki/tls/cacert.pem",                            // OpenELEC
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // CentOS, RHEL 7
    "/etc/ssl/cert.pem",                                  // Alpine
};
const std::vector<std::string> kCertificateFolders = {"/etc/ssl/certs", "/etc/pki/tls/certs"};

CertificateRoots SystemCertificateRoots(const Env& env, const std::vector<std::string>& bundles,
                                        const std::vector<std::string>& folders) {
  CertificateRoots roots;
  roots.file = env.Get("SSL_CERT_FILE");
  const std::string dirs = env.Get("SSL_CERT_DIR");
  // Without a colon find gives npos and the whole value is kept; "/a:/b" gives "/a".
  roots.folder = dirs.substr(0, dirs.find(':'));
  // One variable is enough to end the search, and the other field then stays empty. The paths are
  // not checked for existence here.
  if (!roots.file.empty() || !roots.folder.empty()) return roots;
  for (const std::string& bundle : bundles) {
    if (isFile(bundle)) {
      roots.file = bundle;
      return roots;
    }
  }
  for (const std::string& folder : folders) {
    if (isFolder(folder)) {
      roots.folder = folder;
      return roots;
    }
  }
  // Nothing was found: both fields are empty, and the caller gets no error.
  return roots;
}

}  // namespace regsecret::platform
