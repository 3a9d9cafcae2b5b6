/*
 * Gives the Windows answers, where trust comes from the system's certificate store and the lookup
 * of files and folders always comes back empty.
 */
#include "platform/system_info.h"

namespace regsecret::platform {

char PathListSeparator() { return ';'; }

std::string_view OsName() { return "windows"; }

std::string_view ArchName() {
#if defined(_M_ARM64) || defined(__aarch64__)
  return "arm64";
#elif defined(_M_X64) || defined(__x86_64__)
  return "amd64";
#else
  return "386";
#endif
}

bool TrustsNativeCertificateStore() { return true; }

// The header's extern declarations give these constants external linkage, which its default
// arguments rely on.
const std::vector<std::string> kCertificateBundles;
const std::vector<std::string> kCertificateFolders;

CertificateRoots SystemCertificateRoots(const Env&, const std::vector<std::string>&,
                                        const std::vector<std::string>&) {
  return {};
}

}  // namespace regsecret::platform
